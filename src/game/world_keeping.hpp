#pragma once
// A game kept in a saved world: the chunks the world keeps replace generated ones, every edit goes to
// it as it happens, and the player (position, view and chosen cube) after every step; a game that
// opens the world again starts where this one was left.

#include "application.hpp"
#include "saving/saved_world.hpp"

inline world_save::player_state player_state_of(const application& app) {
    return {app.player.position, app.cam.dir, app.cube_creation_template};
}

// From now on app's world reads from and writes to saved, which must outlive that use; the player, the
// view and the chosen cube are taken from saved when it has them. Call before the first frame.
inline void keep_world_in(application& app, world_save::saved_world& saved) {
    if (const auto& player = saved.player()) {
        app.player.position = player->position;
        app.cam.dir = player->view;
        app.player.view_vector = player->view;
        app.cube_creation_template = player->chosen;
    }
    app.world.chunk_sources.push_back(
        [&saved](const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) {
            return saved.restore_chunk(coord, chunk);
        });
    app.world.edit_listeners.push_back(
        [&saved](const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& chunk) {
            saved.save_chunk(coord, chunk);
        });
}
