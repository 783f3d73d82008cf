#pragma once
// The click rules of the game, as the server holds every edit to them: a cell within reach of the
// player's eye (5 units, the game's ray length), and then either a break of a solid cell or a placement
// into an air cell beside a solid one that no player's body reaches into (a cube there would trap it).
// The reach is measured to the nearest point of the cell, which is how far along the view a ray that hits
// it goes at least; a small slack covers the eye having moved since the last accepted state.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "voxel_grid.hpp"
#include "world/space_query.hpp"
#include "zib/player.hpp"

namespace server {

inline constexpr float edit_reach = 5.0f;
inline constexpr float reach_slack = 0.5f;

// The distance from a point to the nearest point of a cell. A cell spans [x, x + 1] and [z, z + 1] but
// [y - 1, y] (coord.hpp: ceil in y).
inline float distance_to_cell(const glm::vec3& point, const voxel_grid::world_coord& cell) {
    const glm::vec3 low(static_cast<float>(cell.x), static_cast<float>(cell.y) - 1.0f, static_cast<float>(cell.z));
    const glm::vec3 nearest = glm::clamp(point, low, low + glm::vec3(1.0f));
    return glm::distance(point, nearest);
}

// Why an edit is refused, or nothing when the world takes it. `bodies` are the feet of every player.
inline std::optional<std::string> edit_refusal(const voxel_grid::chunked_voxel_grid& world, const glm::vec3& eye,
                                               const voxel_grid::world_coord& cell,
                                               const voxel_grid::cube_template& cube,
                                               const std::vector<glm::vec3>& bodies) {
    if (!(distance_to_cell(eye, cell) <= edit_reach + reach_slack))
        return "the cell is out of reach";
    const voxel_grid::cube_template& now = world.get(cell);
    if (cube.textureName == "empty") {
        if (now.is_passable)
            return "there is no solid cube to break";
        return std::nullopt;
    }
    if (now.textureName != "empty")
        return "the cell is not air";
    const std::array<voxel_grid::world_coord, 6> neighbours{{{cell.x - 1, cell.y, cell.z},
                                                            {cell.x + 1, cell.y, cell.z},
                                                            {cell.x, cell.y - 1, cell.z},
                                                            {cell.x, cell.y + 1, cell.z},
                                                            {cell.x, cell.y, cell.z - 1},
                                                            {cell.x, cell.y, cell.z + 1}}};
    if (std::none_of(neighbours.begin(), neighbours.end(),
                     [&world](const voxel_grid::world_coord& c) { return !world.get(c).is_passable; }))
        return "the cell is next to no solid cube";
    for (const glm::vec3& feet : bodies)
        if (voxel_grid::box_reaches_cell(zib::player::body_box(feet), cell))
            return "a player's body is in the cell";
    return std::nullopt;
}

} // namespace server
