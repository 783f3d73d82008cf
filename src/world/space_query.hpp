#pragma once
// The space queries a body is given: whether a box overlaps only passable cells of the world, and whether
// it reaches water. A box
// overlaps every cell from the cell of its min corner to the cell of its max corner (floor in x and z,
// ceil in y), so a face lying exactly on a cell boundary reaches into the cell beyond it on the max side
// in x and z and on the min side in y: a box resting exactly on a cube's top face touches that cube.

#include <vector>

#include "coord.hpp"
#include "util/volumes.hpp"
#include "world/coord_range.hpp"
#include "world/cube_template.hpp"

namespace voxel_grid {

// The cells the box overlaps, bounds included: x outermost, then y, z innermost.
inline std::vector<world_coord> get_overlapping_coords(const util::AABB& aabb) {
    return detail::make_coord_range(world_coord::fromGlmVec3(aabb.min), world_coord::fromGlmVec3(aabb.max));
}

// Whether the cell is one of the cells the box overlaps, by the same rule: a cube put there would make
// the box's space unfree.
inline bool box_reaches_cell(const util::AABB& box, const world_coord& cell) {
    const world_coord low = world_coord::fromGlmVec3(box.min);
    const world_coord high = world_coord::fromGlmVec3(box.max);
    return low.x <= cell.x && cell.x <= high.x && low.y <= cell.y && cell.y <= high.y && low.z <= cell.z &&
           cell.z <= high.z;
}

// Cells: anything whose get(world_coord) gives a cube_template, the grid. Reading a cell of the grid
// creates and generates its chunk when it is missing, so the world is defined wherever a body goes.
template <typename Cells> bool is_space_free(const Cells& world, const util::AABB& box) {
    const std::vector<world_coord> potential_hits = get_overlapping_coords(box);
    for (const world_coord& cell : potential_hits)
        if (!world.get(cell).is_passable)
            return false;
    return true;
}

// Whether any cell the box overlaps, by the same rule, holds water: the body's water query.
template <typename Cells> bool reaches_water(const Cells& world, const util::AABB& box) {
    for (const world_coord& cell : get_overlapping_coords(box))
        if (world.get(cell).kind == water_kind)
            return true;
    return false;
}

} // namespace voxel_grid
