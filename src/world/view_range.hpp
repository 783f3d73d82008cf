#pragma once
// How far around the player's chunk the world is drawn, in chunks: horizontally on x and z, vertically
// on y. The terrain fills a single layer of chunks, so the vertical reach stays short whatever the
// horizontal one: two layers up and down show the ground from the highest place a player is likely to
// build and anything built 32 cubes above or below, while every further layer would add a whole plane
// of chunks to generate and keep that only ever holds air.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coord.hpp"

namespace voxel_grid {

struct view_range {
    int horizontal = 2;
    int vertical = 2;

    // The vertical reach that goes with a view distance: 2 chunks, or 1 for a view of 1 chunk.
    static view_range for_view_distance(int distance) { return {distance, distance < 2 ? distance : 2}; }

    // The same reach on every axis.
    static view_range cube(int range) { return {range, range}; }

    bool operator==(const view_range&) const = default;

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
