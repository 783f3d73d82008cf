#pragma once
// How far around the player's chunk the world is drawn, in chunks: horizontally on x and z, vertically
// on y. The classic land fills a single layer of chunks, so there the vertical reach stays short
// whatever the horizontal one: two layers up and down show the ground from the highest place a player
// is likely to build and anything built 32 cubes above or below, while every further layer would add a
// whole plane of chunks to generate and keep that only ever holds air. A land of many layers is seen
// from its peaks down to its sea and from its valleys up to its peaks (see in_land).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coord.hpp"
#include "world/land.hpp"
#include "world/natural_land.hpp"
#include "world/terrain.hpp"

namespace voxel_grid {

struct view_range {
    int horizontal = 2;
    int vertical = 2;

    // The vertical reach that goes with a view distance: 2 chunks, or 1 for a view of 1 chunk.
    static view_range for_view_distance(int distance) { return {distance, distance < 2 ? distance : 2}; }

    // The same reach on every axis.
    static view_range cube(int range) { return {range, range}; }

    bool operator==(const view_range&) const = default;

    // The layers between a land's lowest surface (its sea) and the top of what its generation fills:
    // 0 for the classic land.
    static int relief_of(land_kind kind) {
        const layer_band band = layers_of(kind);
        if (band.count() == 1)
            return 0;
        const std::int32_t sea_layer = from_world_coord(world_coord(0, natural_sea_level, 0)).first.y;
        return band.highest - sea_layer;
    }

    // This reach in a land: the same in a land of one layer (the classic land keeps its short vertical
    // reach); in a land of many, vertically at least the horizontal reach and at least the land's relief.
    // The fog only grows with the distance in the horizontal plane, so a peak within the horizontal
    // reach is seen however far above it is: with the relief, a player on the highest peak sees the
    // sea below and one at the sea sees the highest peak. The layers above and below the land's band
    // hold air wherever nobody built, and cost no generation (see chunk_streamer).
    view_range in_land(land_kind kind) const {
        const int relief = relief_of(kind);
        if (relief == 0)
            return *this;
        return {horizontal, std::max({vertical, horizontal, relief})};
    }

    bool contains(const chunk_coord& centre, const chunk_coord& chunk) const {
        return std::abs(std::int64_t{chunk.x} - centre.x) <= horizontal &&
               std::abs(std::int64_t{chunk.y} - centre.y) <= vertical &&
               std::abs(std::int64_t{chunk.z} - centre.z) <= horizontal;
    }

    // The reach grown by margin on every axis.
    view_range widened(int margin) const { return {horizontal + margin, vertical + margin}; }

    std::size_t chunk_count() const {
        if (horizontal < 0 || vertical < 0)
            return 0;
        const auto side = [](int reach) { return static_cast<std::size_t>(2 * std::int64_t{reach} + 1); };
        return side(horizontal) * side(horizontal) * side(vertical);
    }
};

} // namespace voxel_grid
