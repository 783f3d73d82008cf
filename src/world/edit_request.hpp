#pragma once
// One change of the world asked for by the player: the cube to put in a cell (an empty cube_template
// breaks what is there). Clicks make one; the application carries it out.

#include "coord.hpp"
#include "world/cube_template.hpp"

struct edit_request {
    voxel_grid::world_coord cell;
    voxel_grid::cube_template cube;
};
