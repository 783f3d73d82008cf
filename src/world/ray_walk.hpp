#pragma once
// The walk of a segment through the cells.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "coord.hpp"
#include "util/collisionCheckers.hpp"
#include "util/volumes.hpp"
#include "world/cube_template.hpp"

namespace voxel_grid {

// The cells the segment from ray.source to ray.source + ray.direction passes through, nearest
// first, each with a copy of its template as cells.get(world_coord) gives it; air cells only when
// list_empty is set. Steps go from face to face; where the segment passes exactly through an edge or
// corner, an x step wins over a y step and a y step over a z step. The start cell is never listed
// and the walk always goes on to the end cell.
template <typename Cells>
std::vector<std::pair<world_coord, cube_template>> walk_ray(const Cells& cells, const util::Ray& ray,
                                                            bool list_empty) {
    // Direction of travel on one axis.
    const auto compare = [](int start, int end) { return start > end ? -1 : (start < end ? 1 : 0); };
    // Whether the segment meets the closed box of a cell; touching counts.
    const auto test_hit = [&ray](const world_coord& coord) {
        const util::AABB aabb(cell_centre(coord), 1.0f, 1.0f, 1.0f);
        const auto collision_info = util::findEnterExitFraction(ray, aabb);
        return collision_info.first;
    };

    const world_coord starting_coord = world_coord::fromGlmVec3(ray.source);
    const world_coord end_coord = world_coord::fromGlmVec3(ray.source + ray.direction);

    // At most one step per axis, in the order x, y, z; an axis on which start and end agree gets none.
    std::array<world_coord, 3> advancements{world_coord(0, 0, 0), world_coord(0, 0, 0), world_coord(0, 0, 0)};
    std::size_t advancement_count = 0;
    if (const int diff = compare(starting_coord.x, end_coord.x); diff != 0)
        advancements[advancement_count++] = world_coord(diff, 0, 0);
    if (const int diff = compare(starting_coord.y, end_coord.y); diff != 0)
        advancements[advancement_count++] = world_coord(0, diff, 0);
    if (const int diff = compare(starting_coord.z, end_coord.z); diff != 0)
        advancements[advancement_count++] = world_coord(0, 0, diff);

    std::vector<std::pair<world_coord, cube_template>> selected_blocks;
    world_coord current_coord = starting_coord;
    while (current_coord != end_coord) {
        const world_coord loop_start = current_coord;
        for (std::size_t i = 0; i < advancement_count; ++i) {
            const world_coord& advancement = advancements[i];
            if (test_hit(current_coord + advancement)) {
                current_coord += advancement;
                const cube_template& cube = cells.get(current_coord);
                if (cube.kind != empty_kind || list_empty)
                    selected_blocks.emplace_back(current_coord, cube);
                break;
            }
        }
        // No neighbour meets the segment: it ends short of the end cell (it ended on an edge).
        if (current_coord == loop_start)
            break;
    }
    return selected_blocks;
}

} // namespace voxel_grid
