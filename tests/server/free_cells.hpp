#pragma once
// Cells near a player's spawn where the click rules allow a placement: air on top of the terrain, next to
// the solid cell below it, within reach of the eye and outside the body standing at `feet`.

#include <cmath>
#include <vector>

#include <glm/vec3.hpp>

#include "voxel_grid.hpp"
#include "world/space_query.hpp"
#include "zib/player.hpp"

// In the order of the search: x from 2 outwards, then z from 0 outwards.
inline std::vector<voxel_grid::world_coord> free_cells_near(const glm::vec3& feet) {
    voxel_grid::chunked_voxel_grid terrain;
    std::vector<voxel_grid::world_coord> found;
    for (const int dx : {2, 3, -2, -3})
        for (const int dz : {0, 1, -1, 2, -2})
            for (int y = 16; y > 0; --y) {
                const voxel_grid::world_coord cell(static_cast<int>(std::floor(feet.x)) + dx, y,
                                                   static_cast<int>(std::floor(feet.z)) + dz);
                if (!terrain.get({cell.x, y - 1, cell.z}).is_passable && terrain.get(cell).textureName == "empty" &&
                    !voxel_grid::box_reaches_cell(zib::player::body_box(feet), cell) &&
                    std::abs(static_cast<float>(y) - feet.y) < 3.0f)
                    found.push_back(cell);
            }
    return found;
}
