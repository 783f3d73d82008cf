#pragma once
// One change of the world asked for by the player: the cube to put in a cell (an empty cube_template
// breaks what is there). Clicks make one; the application carries it out.

#include "coord.hpp"
#include "voxel_grid.hpp"

struct edit_request {
    voxel_grid::world_coord cell;
    voxel_grid::cube_template cube;
};
