#pragma once
// The two editing commands, installed as the application's click handlers: break_block asks for the
// first solid cell along the view to become air, place_block for the first passable cell (air, or
// water) that lies directly before a solid one to be filled, unless the player's body reaches into that
// cell. Both look through passable cells, so a player digs and builds under water as in air. Both
// reach 5 units from the camera; the camera's own cell is never touched. Each click makes at most one
// edit request.

#include <cstddef>
#include <optional>

#include <glm/geometric.hpp>

#include "application.hpp"
#include "util/volumes.hpp"
#include "voxel_grid.hpp"
#include "world/edit_request.hpp"
#include "world/edit_rule.hpp"

// The segment from the eye along the view, 5 units long.
inline util::Ray view_ray(const util::Camera& cam) {
    const glm::vec3 rayDirection = glm::normalize(cam.dir);
    return util::Ray{cam.pos, rayDirection * voxel_grid::edit_reach};
}

// The cell a left click would break now: the first solid cell along the view within reach.
inline std::optional<voxel_grid::world_coord> aimed_cell(const application& app) {
    for (const auto& [cell, cube] : app.world.trace_ray(view_ray(app.cam), 0))
        if (!cube.is_passable)
            return cell;
    return std::nullopt;
}

// Asks for the edit when the rule of an edit (the server's too) takes it, with the player's own body the
// one a placement must not trap.
inline void request_edit_if_allowed(application& app, const edit_request& edit) {
    if (!voxel_grid::edit_refusal(app.world, app.cam.pos, edit.cell, edit.cube, {app.player.position}))
        app.request_edit(edit);
}

inline void break_block(application& app) {
    if (const auto cell = aimed_cell(app))
        request_edit_if_allowed(app, {*cell, voxel_grid::cube_template()});
}

// The scan goes on past a solid first cell: it wants an air cell with a solid one right behind it. A
// cube in a cell the body's box reaches into would trap the player (the body would never find free
// space again to walk, jump or fall), so such a click places nothing.
inline void place_block(application& app) {
    const util::Ray ray = view_ray(app.cam);
    const auto hit_blocks = app.world.trace_ray(ray, voxel_grid::chunked_voxel_grid::include_empty);
    for (std::size_t i = 0; i + 1 < hit_blocks.size(); ++i) {
        const auto& current = hit_blocks[i];
        const auto& next = hit_blocks[i + 1];
        if (current.second.is_passable && !next.second.is_passable) {
            request_edit_if_allowed(app, {current.first, app.cube_creation_template});
            return;
        }
    }
}
