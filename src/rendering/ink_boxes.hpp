#pragma once
// The boxes a line's quads are cut to: together they hold every pixel the line inks (with a shadow,
// every pixel its shadow inks too), none of them overlaps another, and they leave out what a software
// rasteriser would otherwise shade for nothing: the rows above and below short letters, the spaces
// between words. A pixel left out is one the line would have blended at alpha 0, so the picture is the
// same pixel for pixel.
//
// Which columns share a box is chosen for the least cost: each box costs a quad's setup and the 4x4
// blocks it touches (llvmpipe shades whole blocks, so a box is paid about 3 pixels wider and taller
// than it is). A box spans at most max_box_width columns, which keeps choosing linear in the line's
// width.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/vec2.hpp>

#include "rendering/line_bitmap.hpp"

// Relative to the line bitmap's top-left corner.
struct ink_box {
    glm::ivec2 corner{0, 0};
    glm::ivec2 size{0, 0};
    bool operator==(const ink_box&) const = default;
};

namespace ink_boxes_detail {
// What a quad's setup and binning cost, in pixels shaded. frame_bench's chat_draw could not tell 32
// from 400 apart; this keeps a 16 px chat line to a handful of quads.
inline constexpr std::int64_t quad_cost = 128;
inline constexpr int max_box_width = 128;
// llvmpipe's blocks, 4 pixels a side: a box at an unknown place touches on average 3 pixels more of
// them each way.
inline constexpr int block_slack = 3;
} // namespace ink_boxes_detail

// The boxes of the line's ink, left to right; with `shadowed`, of its ink and of the same ink a pixel
// down and right (the box then lies in a bitmap a pixel wider and taller). None for a line with no ink.
inline std::vector<ink_box> ink_boxes(const line_bitmap& line, bool shadowed) {
    using namespace ink_boxes_detail;
    const int grown = shadowed ? 1 : 0;
    const int width = line.size.x + grown;
    std::vector<ink_box> boxes;
    if (line.size.x <= 0 || line.size.y <= 0)
        return boxes;
    // Each column's inked rows, top inclusive and bottom exclusive; top > bottom where none.
    std::vector<int> top(static_cast<std::size_t>(width), std::numeric_limits<int>::max());
    std::vector<int> bottom(static_cast<std::size_t>(width), std::numeric_limits<int>::min());
    for (int x = 0; x < line.size.x; ++x)
        for (int y = 0; y < line.size.y; ++y)
            if (line.coverage[static_cast<std::size_t>(y) * line.size.x + x] != 0) {
                for (int g = 0; g <= grown; ++g) {
                    top[static_cast<std::size_t>(x + g)] = std::min(top[static_cast<std::size_t>(x + g)], y + g);
                    bottom[static_cast<std::size_t>(x + g)] =
                        std::max(bottom[static_cast<std::size_t>(x + g)], y + g + 1);
                }
            }
    const auto inked = [&](int x) { return top[static_cast<std::size_t>(x)] < bottom[static_cast<std::size_t>(x)]; };

    // cost[i]: the least cost of the columns before i; from[i]: where the last box of that choice begins,
    // or -1 where column i - 1 has no ink and is left out.
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> cost(static_cast<std::size_t>(width) + 1, none);
    std::vector<int> from(static_cast<std::size_t>(width) + 1, -1);
    cost[0] = 0;
    for (int end = 1; end <= width; ++end) {
        if (!inked(end - 1)) {
            cost[static_cast<std::size_t>(end)] = cost[static_cast<std::size_t>(end) - 1];
            continue;
        }
        // Boxes [start, end) that begin on an inked column, from the nearest back.
        int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
        for (int start = end - 1; start >= 0 && start >= end - max_box_width; --start) {
            if (!inked(start))
                continue;
            low = std::min(low, top[static_cast<std::size_t>(start)]);
            high = std::max(high, bottom[static_cast<std::size_t>(start)]);
            const std::int64_t area = std::int64_t{end - start + block_slack} * (high - low + block_slack);
            const std::int64_t total = cost[static_cast<std::size_t>(start)] + quad_cost + area;
            if (total < cost[static_cast<std::size_t>(end)]) {
                cost[static_cast<std::size_t>(end)] = total;
                from[static_cast<std::size_t>(end)] = start;
            }
        }
    }
    for (int end = width; end > 0;) {
        const int start = from[static_cast<std::size_t>(end)];
        if (start < 0) {
            --end;
            continue;
        }
        int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
        for (int x = start; x < end; ++x)
            if (inked(x)) {
                low = std::min(low, top[static_cast<std::size_t>(x)]);
                high = std::max(high, bottom[static_cast<std::size_t>(x)]);
            }
        boxes.push_back({{start, low}, {end - start, high - low}});
        end = start;
    }
    std::reverse(boxes.begin(), boxes.end());
    return boxes;
}
