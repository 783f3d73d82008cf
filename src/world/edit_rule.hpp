#pragma once
// The rule of an edit, one for the game and the server: a placeable kind (or "empty", which digs), a cell
// within reach of the eye, and then either a break of a solid cell of a breakable kind (not bedrock) or
// a placement into a passable cell (air or water) beside a solid one that no body reaches into (a cube
// there would trap it). The reach is measured to
// the nearest point of the cell, which is how far along the view a ray that hits it goes at least; a
// small slack covers a server's eye having moved since the last accepted state (the game's ray, 5
// units, never reaches that far).

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "coord.hpp"
#include "world/cube_kinds.hpp"
#include "world/cube_template.hpp"
#include "world/space_query.hpp"
#include "zib/player.hpp"

namespace voxel_grid {

inline constexpr float edit_reach = 5.0f;
inline constexpr float reach_slack = 0.5f;

// The distance from a point to the nearest point of a cell. A cell spans [x, x + 1] and [z, z + 1] but
// [y - 1, y] (coord.hpp: ceil in y).
inline float distance_to_cell(const glm::vec3& point, const world_coord& cell) {
    const glm::vec3 low(static_cast<float>(cell.x), static_cast<float>(cell.y) - 1.0f, static_cast<float>(cell.z));
    const glm::vec3 nearest = glm::clamp(point, low, low + glm::vec3(1.0f));
    return glm::distance(point, nearest);
}

// Why an edit is refused, or nothing when the world takes it. Cells: anything whose get(world_coord)
// gives a cube_template, the grid. `bodies` are the feet of the bodies a placement must not trap: the
// game's own, or every player's on a server.
template <typename Cells>
std::optional<std::string> edit_refusal(const Cells& world, const glm::vec3& eye, const world_coord& cell,
                                        const cube_template& cube, const std::vector<glm::vec3>& bodies) {
    if (!cube.is_known())
        return "no kind of cube is a " + std::string(cube.is_passable ? "passable " : "solid ") + cube.textureName;
    if (cube.kind != empty_kind && !kind_of(cube.kind).placeable)
        return "the kind " + cube.textureName + " cannot be placed";
    if (!(distance_to_cell(eye, cell) <= edit_reach + reach_slack))
        return "the cell is out of reach";
    const cube_template& now = world.get(cell);
    if (cube.kind == empty_kind) {
        if (now.is_passable)
            return "there is no solid cube to break";
        if (is_kind(now.kind) && !kind_of(now.kind).breakable)
            return "the kind " + now.textureName + " cannot be broken";
        return std::nullopt;
    }
    // A cube goes into water as into air, and takes its place.
    if (!now.is_passable)
        return "the cell is not air";
    const std::array<world_coord, 6> neighbours{{{cell.x - 1, cell.y, cell.z},
                                                 {cell.x + 1, cell.y, cell.z},
                                                 {cell.x, cell.y - 1, cell.z},
                                                 {cell.x, cell.y + 1, cell.z},
                                                 {cell.x, cell.y, cell.z - 1},
                                                 {cell.x, cell.y, cell.z + 1}}};
    if (std::none_of(neighbours.begin(), neighbours.end(),
                     [&world](const world_coord& c) { return !world.get(c).is_passable; }))
        return "the cell is next to no solid cube";
    for (const glm::vec3& feet : bodies)
        if (box_reaches_cell(zib::player::body_box(feet), cell))
            return "a player's body is in the cell";
    return std::nullopt;
}

} // namespace voxel_grid
