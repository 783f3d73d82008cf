#pragma once
// The chunks of a range that a line of sight from the eye can reach through the land's openings
// (chunk_openings.hpp), so that a frame draws only those. A walk starts in the eye's chunk and passes
// from a chunk into a neighbour only through a side joined to a side it was entered by, and only
// outward: never back toward the eye along an axis, as a straight line never turns back. Leaving the
// eye's chunk, every side is open. Whatever a line of sight passes lies on such a path: it enters each
// chunk by one side and leaves it by another through open cells, each step away from the eye on the
// axis it crosses. Every step takes a chunk one further from the start (summing the axes), so a
// breadth-first walk has taken in every side a chunk is entered by before it leaves it: each chunk is
// left once, and a walk costs at most six steps for each chunk of the range. A chunk whose cells are
// not known yet counts as open everywhere.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "coord.hpp"
#include "streaming/chunk_openings.hpp"
#include "world/chunk_change.hpp"
#include "world/view_range.hpp"

namespace voxel_grid {

class chunk_walk {
public:
    // Forgets the last walks: the chunks of the range around centre, each open everywhere, none reached.
    void reset(const chunk_coord& centre, const view_range& range) {
        low = {static_cast<std::int64_t>(centre.x) - range.horizontal,
               static_cast<std::int64_t>(centre.y) - range.vertical,
               static_cast<std::int64_t>(centre.z) - range.horizontal};
        size = {2 * range.horizontal + 1, 2 * range.vertical + 1, 2 * range.horizontal + 1};
        const std::size_t count = range.chunk_count();
        openings.assign(count, every_side_open);
        reached_by_any.assign(count, 0);
        marks.assign(count, 0);
        entered = 0;
    }

    bool holds(const chunk_coord& coord) const { return index_of(coord) >= 0; }

    void set_openings(const chunk_coord& coord, side_openings open) {
        if (const std::int64_t at = index_of(coord); at >= 0)
            openings[static_cast<std::size_t>(at)] = open;
    }

    // Walks from start (a chunk the eye is in), adding what it reaches to what earlier walks since the
    // reset reached. may_enter(coord) tells whether a line of sight may pass through the chunk at all
    // (it lies in view); it is asked once a chunk per walk.
    template <typename MayEnter> void walk_from(const chunk_coord& start, MayEnter&& may_enter) {
        const std::int64_t first = index_of(start);
        if (first < 0)
            return;
        std::fill(marks.begin(), marks.end(), std::uint8_t{0});
        queue.clear();
        queue.push_back(static_cast<std::uint32_t>(first));
        marks[static_cast<std::size_t>(first)] = queued;
        const std::array<std::int64_t, 3> from = local_of(static_cast<std::size_t>(first));
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::size_t at = queue[head];
            reached_by_any[at] = 1;
            ++entered;
            const std::array<std::int64_t, 3> here = local_of(at);
            std::uint8_t exits = 0;
            if (head == 0) {
                exits = all_sides;
            } else {
                for (int side = 0; side < side_count; ++side)
                    if ((marks[at] >> side & 1) != 0)
                        exits = static_cast<std::uint8_t>(exits | sides_joined_to(openings[at], side));
            }
            for (int side = 0; side < side_count; ++side) {
                if ((exits >> side & 1) == 0)
                    continue;
                const std::size_t axis = static_cast<std::size_t>(side / 2);
                const bool positive = (side & 1) != 0;
                const std::int64_t from_start = here[axis] - from[axis];
                if (positive ? from_start < 0 : from_start > 0)
                    continue;
                std::array<std::int64_t, 3> next = here;
                next[axis] += positive ? 1 : -1;
                if (next[axis] < 0 || next[axis] >= size[axis])
                    continue;
                const std::size_t to = index_of_local(next);
                std::uint8_t& mark = marks[to];
                if ((mark & refused) != 0)
                    continue;
                if ((mark & queued) == 0) {
                    if (!may_enter(chunk_coord(static_cast<int>(low[0] + next[0]), static_cast<int>(low[1] + next[1]),
                                               static_cast<int>(low[2] + next[2])))) {
                        mark = refused;
                        continue;
                    }
                    mark = queued;
                    queue.push_back(static_cast<std::uint32_t>(to));
                }
                // Entered by the side that faces the chunk it came from.
                mark = static_cast<std::uint8_t>(mark | 1u << (side ^ 1));
            }
        }
    }

    bool reached(const chunk_coord& coord) const {
        const std::int64_t at = index_of(coord);
        return at >= 0 && reached_by_any[static_cast<std::size_t>(at)] != 0;
    }

    // The chunks the walks since the reset entered, a chunk once for each walk that entered it.
    std::size_t chunks_entered() const { return entered; }

private:
    static constexpr std::uint8_t all_sides = (1u << side_count) - 1;
    static constexpr std::uint8_t queued = 1u << 6;
    static constexpr std::uint8_t refused = 1u << 7;

    std::int64_t index_of(const chunk_coord& coord) const {
        const std::array<std::int64_t, 3> local = {coord.x - low[0], coord.y - low[1], coord.z - low[2]};
        for (std::size_t axis = 0; axis < 3; ++axis)
            if (local[axis] < 0 || local[axis] >= size[axis])
                return -1;
        return static_cast<std::int64_t>(index_of_local(local));
    }
    std::size_t index_of_local(const std::array<std::int64_t, 3>& local) const {
        return static_cast<std::size_t>((local[0] * size[1] + local[1]) * size[2] + local[2]);
    }
    std::array<std::int64_t, 3> local_of(std::size_t at) const {
        const auto i = static_cast<std::int64_t>(at);
        return {i / (size[1] * size[2]), i / size[2] % size[1], i % size[2]};
    }

    std::array<std::int64_t, 3> low{};
    std::array<std::int64_t, 3> size{};
    std::vector<side_openings> openings;
    std::vector<std::uint8_t> reached_by_any;
    // This walk's: the sides a chunk was entered by (bits 0 to 5), whether it is queued, whether it may
    // not be entered.
    std::vector<std::uint8_t> marks;
    std::vector<std::uint32_t> queue;
    std::size_t entered = 0;
};

// How far from the eye the near plane's furthest corner lies: what lies nearer than the near plane is
// clipped, so a line of sight only shows what it meets beyond it, and the cells it crosses before must
// be open for the walk to hold (the caller checks them).
inline float near_plane_reach(const glm::mat4& projection_view, const glm::vec3& eye) {
    const glm::mat4 clip_to_world = glm::inverse(projection_view);
    float reach = 0.0f;
    for (const float x : {-1.0f, 1.0f})
        for (const float y : {-1.0f, 1.0f}) {
            const glm::vec4 corner = clip_to_world * glm::vec4(x, y, -1.0f, 1.0f);
            reach = std::max(reach, glm::distance(glm::vec3(corner) / corner.w, eye));
        }
    return reach;
}

} // namespace voxel_grid
