#pragma once
// One line of text as the coverage of the pixels it inks, composed from its shaped glyphs at their
// whole-pixel places: each glyph exactly as FreeType rasterised it, overlapping ink added as one
// coverage over another. Drawn as one quad, the line costs the GPU one primitive pair however many
// glyphs it has.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include "rendering/font_face.hpp"
#include "rendering/glyph_cache.hpp"

struct line_bitmap {
    // The inked pixels' top-left corner relative to the line box's top-left corner (ascent above the
    // baseline); an empty bitmap for a line with no ink.
    glm::ivec2 offset{0, 0};
    glm::ivec2 size{0, 0};
    std::vector<unsigned char> coverage; // rows top down
};

// 1/64 pixel to the nearest whole pixel (halves upwards), as FreeType rounds.
inline int whole_pixels(std::int64_t sixty_fourths) { return static_cast<int>((sixty_fourths + 32) >> 6); }

// The line at the font's current size, at most max_size pixels each way from its ink's top-left
// corner (the rest is cut).
inline line_bitmap compose_line(font_face& font, glyph_cache& glyphs, std::string_view utf8, glm::ivec2 max_size) {
    struct placed {
        std::uint32_t index;
        glm::ivec2 corner; // of the glyph's bitmap, relative to the line box
    };
    std::vector<placed> inked;
    glm::ivec2 low{std::numeric_limits<int>::max()};
    glm::ivec2 high{std::numeric_limits<int>::min()};
    const int baseline = font.ascent();
    std::int64_t pen = 0;
    for (const shaped_glyph& shaped : font.shape(utf8)) {
        const glyph_bitmap& bitmap = glyphs.get(font, shaped.index);
        if (bitmap.width > 0) {
            const glm::ivec2 corner{whole_pixels(pen + shaped.x_offset) + bitmap.left,
                                    baseline - whole_pixels(shaped.y_offset) - bitmap.top};
            inked.push_back({shaped.index, corner});
            low = glm::min(low, corner);
            high = glm::max(high, corner + glm::ivec2{bitmap.width, bitmap.rows});
        }
        pen += shaped.x_advance;
    }
    line_bitmap line;
    if (inked.empty())
        return line;
    line.offset = low;
    line.size = glm::min(high - low, max_size);
    line.coverage.assign(static_cast<std::size_t>(line.size.x) * static_cast<std::size_t>(line.size.y), 0);
    for (const placed& p : inked) {
        // Fetched again: the cache may have been emptied since, while the shaped glyphs were placed.
        const glyph_bitmap& bitmap = glyphs.get(font, p.index);
        const glm::ivec2 at = p.corner - low;
        const int columns = std::min(bitmap.width, line.size.x - at.x);
        const int rows = std::min(bitmap.rows, line.size.y - at.y);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                unsigned char& to = line.coverage[static_cast<std::size_t>(at.y + y) * line.size.x + (at.x + x)];
                const unsigned int from = bitmap.coverage[static_cast<std::size_t>(y) * bitmap.width + x];
                to = static_cast<unsigned char>(to + from - (to * from + 127) / 255);
            }
    }
    return line;
}
