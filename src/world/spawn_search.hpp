#pragma once
// Where a body comes into a world: on open ground, above any sea, never in a cave or a tree. A pure search
// over the cells: a column's ground is the first cell met from the top that is not air, when it is solid
// ground (no water, no leaves, no log) with two cells of air above it; a column whose first cell is water
// or a tree's has none, and nothing below its surface counts, so no cave is ever chosen. From the spawn
// column the columns are tried nearest first, up to a bound.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "coord.hpp"
#include "world/cube_kinds.hpp"
#include "world/land.hpp"
#include "world/natural_land.hpp"

namespace voxel_grid {

// The heights the natural land's generation may fill: a column's search starts at the top of them.
inline constexpr int natural_top_cell = natural_layers.highest * chunk_size + chunk_size - 1;
inline constexpr int natural_bottom_cell = natural_layers.lowest * chunk_size;

inline bool is_standing_ground(kind_id kind) {
    return !kind_of(kind).passable && kind != leaves_kind && kind != log_kind;
}

inline bool is_air(kind_id kind) { return kind == empty_kind; }

// The column's ground between the heights `bottom` and `top` (cells), if it has open ground.
template <typename Cells>
std::optional<world_coord> ground_of_column(const Cells& world, int x, int z, int top, int bottom) {
    for (int y = top; y >= bottom; --y) {
        const kind_id kind = world.get(world_coord(x, y, z)).kind;
        if (is_air(kind))
            continue;
        if (!is_standing_ground(kind) || y + 2 > top)
            return std::nullopt;
        if (!is_air(world.get(world_coord(x, y + 1, z)).kind) || !is_air(world.get(world_coord(x, y + 2, z)).kind))
            return std::nullopt;
        return world_coord(x, y, z);
    }
    return std::nullopt;
}

// The offsets of the columns within `radius` (on each axis) of a column, nearest first (by the distance
// between their centres; ties in a fixed order, x then z).
inline std::vector<std::pair<int, int>> columns_outwards(int radius) {
    std::vector<std::pair<int, int>> offsets;
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dz = -radius; dz <= radius; ++dz)
            offsets.emplace_back(dx, dz);
    std::stable_sort(offsets.begin(), offsets.end(), [](const auto& a, const auto& b) {
        return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
    });
    return offsets;
}

// The open ground nearest the column (x, z), within `radius` columns of it.
template <typename Cells>
std::optional<world_coord> find_open_ground(const Cells& world, int x, int z, int top, int bottom, int radius) {
    for (const auto& [dx, dz] : columns_outwards(radius))
        if (const auto ground = ground_of_column(world, x + dx, z + dz, top, bottom))
            return ground;
    return std::nullopt;
}

// The feet of a body standing on the ground cell, at the centre of its column: a little above the top
// face, so that the body's box reaches only the two cells of air over it; it settles at its first steps.
inline glm::vec3 feet_on(const world_coord& ground) {
    return glm::vec3(static_cast<float>(ground.x) + 0.5f, static_cast<float>(ground.y) + 0.25f,
                     static_cast<float>(ground.z) + 0.5f);
}

// How far from the middle of the natural land its spawn is looked for: 64 columns each way, over a
// sea's width.
inline constexpr int natural_spawn_radius = 64;

// Where a new body comes into the natural land: on open ground nearest the middle column; if none is
// within the bound, high over the middle.
template <typename Cells> glm::vec3 natural_spawn(const Cells& world) {
    if (const auto ground = find_open_ground(world, 0, 0, natural_top_cell, natural_bottom_cell, natural_spawn_radius))
        return feet_on(*ground);
    return glm::vec3(0.5f, static_cast<float>(natural_top_cell + 1), 0.5f);
}

} // namespace voxel_grid
