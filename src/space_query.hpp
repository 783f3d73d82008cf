#pragma once
// The space query a body is given: whether a box overlaps only passable cells of the world. A box
// overlaps every cell from the cell of its min corner to the cell of its max corner (floor in x and z,
// ceil in y), so a face lying exactly on a cell boundary reaches into the cell beyond it on the max side
// in x and z and on the min side in y: a box resting exactly on a cube's top face touches that cube.

#include <vector>

#include "coord.hpp"
#include "util/volumes.hpp"
#include "voxel_grid.hpp"

namespace voxel_grid {

// The cells the box overlaps, bounds included: x outermost, then y, z innermost.
inline std::vector<world_coord> get_overlapping_coords(const util::AABB& aabb) {
    return detail::make_coord_range(world_coord::fromGlmVec3(aabb.min), world_coord::fromGlmVec3(aabb.max));
}

// Reading a cell creates and generates its chunk when it is missing, so the world is defined wherever
// a body goes.
inline bool is_space_free(const chunked_voxel_grid& world, const util::AABB& box) {
    const std::vector<world_coord> potential_hits = get_overlapping_coords(box);
    for (const world_coord& cell : potential_hits)
        if (!world.get(cell).is_passable)
            return false;
    return true;
}

} // namespace voxel_grid
