#pragma once
// The two editing commands, installed as the application's click handlers: break_block asks for the
// first solid cell along the view to become air, place_block for the first air cell that lies directly
// before a solid one to be filled, unless the player's body reaches into that cell. Both reach 5 units
// from the camera; the camera's own cell is never touched. Each click makes at most one edit request.

#include <cstddef>
#include <optional>

#include <glm/geometric.hpp>

#include "application.hpp"
#include "game/edit_request.hpp"
#include "world/space_query.hpp"
#include "util/volumes.hpp"
#include "voxel_grid.hpp"

// The segment from the eye along the view, 5 units long.
inline util::Ray view_ray(const util::Camera& cam) {
    const glm::vec3 rayDirection = glm::normalize(cam.dir);
    return util::Ray{cam.pos, rayDirection * 5.0f};
}

// The cell a left click would break now: the first solid cell along the view within reach.
inline std::optional<voxel_grid::world_coord> aimed_cell(const application& app) {
    const auto hit_blocks = app.world.trace_ray(view_ray(app.cam), 0);
    if (hit_blocks.empty())
        return std::nullopt;
    return hit_blocks.front().first;
}

inline void break_block(application& app) {
    if (const auto cell = aimed_cell(app))
        app.request_edit({*cell, voxel_grid::cube_template()});
}

// The scan goes on past a solid first cell: it wants an air cell with a solid one right behind it. A
// cube in a cell the body's box reaches into would trap the player (the body would never find free
// space again to walk, jump or fall), so such a click places nothing.
inline void place_block(application& app) {
    const util::Ray ray = view_ray(app.cam);
    const auto hit_blocks = app.world.trace_ray(ray, voxel_grid::chunked_voxel_grid::include_empty);
    const auto is_air = [](const voxel_grid::cube_template& cube) { return cube.textureName == "empty"; };
    for (std::size_t i = 0; i + 1 < hit_blocks.size(); ++i) {
        const auto& current = hit_blocks[i];
        const auto& next = hit_blocks[i + 1];
        if (is_air(current.second) && !is_air(next.second)) {
            if (!voxel_grid::box_reaches_cell(zib::player::body_box(app.player.position), current.first))
                app.request_edit({current.first, app.cube_creation_template});
            return;
        }
    }
}
