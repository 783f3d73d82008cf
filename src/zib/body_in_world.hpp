#pragma once
// A body given a world of cells: its space and water queries ask the cells, and its floor is the land's.
// The game, the server and their tests give every body its world so, so that all of them move it alike.

#include <cstdint>

#include "world/land.hpp"
#include "world/natural_land.hpp"
#include "world/space_query.hpp"
#include "zib/player.hpp"

namespace zib {

// The lowest the feet go: 0 in the classic land, as it always was; the natural land's floor is the
// bottom of its lowest layer of chunks, well under its sea.
inline float lowest_feet(const voxel_grid::land& ground) {
    return ground.kind == voxel_grid::land_kind::natural
               ? static_cast<float>(std::int64_t{voxel_grid::natural_layers.lowest} * voxel_grid::chunk_size)
               : 0.0f;
}

// Cells: anything whose get(world_coord) gives a cube_template; it outlives the body's queries. A grid of
// the classic land holds no water (it generates none and no player may place it), so its bodies skip the
// water test: a walking step costs what it did.
template <typename Cells> void put_in_world(player& body, const Cells& world) {
    body.is_space_free_query = [&world](const util::AABB& box) { return voxel_grid::is_space_free(world, box); };
    body.is_in_water_query = [&world](const util::AABB& box) {
        if constexpr (requires { world.ground; })
            if (world.ground.kind == voxel_grid::land_kind::classic)
                return false;
        return voxel_grid::reaches_water(world, box);
    };
}

} // namespace zib
