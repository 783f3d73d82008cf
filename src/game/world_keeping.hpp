#pragma once
// A game kept in a saved world: the chunks the world keeps replace generated ones, every edit goes to
// it as it happens, and the player (position, view and chosen cube) after every step; a game that
// opens the world again starts where this one was left.

#include <iostream>
#include <optional>
#include <string>

#include "application.hpp"
#include "game/game_feature.hpp"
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
        // Only a kind a player may place is chosen again: a name from an older game that is none (or
        // "empty") leaves the game's own first choice.
        if (player->chosen.is_known() && voxel_grid::kind_of(player->chosen.kind).placeable)
            app.cube_creation_template = player->chosen;
    }
    for (const std::string& line : saved.mended())
        std::cerr << "zib: the world " << saved.name() << ": " << line << "\n";
    app.world.chunk_sources.push_back(
        [&saved](const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) {
            return saved.restore_chunk(coord, chunk);
        });
    app.world.edit_listeners.push_back(
        [&saved](const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& chunk) {
            saved.save_chunk(coord, chunk);
        });
}

// The game's --world: keeps the game in saved, which is opened before the window (so that a refused
// file costs nothing) and outlives the application. The player is kept after every step; a failure to
// write is told once, when it first happens, and the game goes on while the writer tries again with
// the next changes. At quitting everything is written, and a failure ends the game with status 1.
class world_keeping : public game_feature {
public:
    world_keeping(application& app, world_save::saved_world& saved) : saved(saved) {
        keep_world_in(app, saved);
    }

    void after_step(application& app) override { saved.save_player(player_state_of(app)); }

    void after_steps(application&) override {
        std::optional<std::string> failure = saved.failure();
        if (failure && failure != told_failure)
            std::cerr << "zib: " << *failure << std::endl;
        told_failure = std::move(failure);
    }

    int quit(application& app) override {
        keep_all(app);
        if (const auto failure = saved.failure()) {
            std::cerr << "zib: " << *failure << std::endl;
            return 1;
        }
        return 0;
    }

    void abandon(application& app) override {
        keep_all(app);
        if (const auto failure = saved.failure())
            std::cerr << "zib: " << *failure << std::endl;
    }

private:
    world_save::saved_world& saved;
    std::optional<std::string> told_failure;

    void keep_all(application& app) {
        saved.save_player(player_state_of(app));
        saved.flush();
    }
};
