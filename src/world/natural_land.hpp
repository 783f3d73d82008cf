#pragma once
// The natural land: hills, mountains and valleys around a sea, with caves and trees. (A placeholder
// until its generator lands: stone below the sea, grass at it.)

#include <cstdint>

#include "coord.hpp"
#include "world/cube_kinds.hpp"
#include "world/land.hpp"

namespace voxel_grid {

// Generated again rather than stored, like the classic land: a world records the version it was made
// with, and a golden test ties the number to the output.
inline constexpr std::int64_t natural_land_version = 1;

// Cells at or below this height are water where the land is lower.
inline constexpr int natural_sea_level = 0;

inline constexpr layer_band natural_layers{-8, 11};

// Fills cells (set_kind(intra_chunk_coord, kind_id)) for the chunk at coord_chunk. The same seed and
// coordinate give the same cells on every thread, in any order, in every build.
template <typename Cells>
void generate_natural_land(const chunk_coord& coord_chunk, std::uint64_t /*seed*/, Cells& cells) {
    if (!natural_layers.contains(coord_chunk.y))
        return;
    const world_coord origin = to_world_coord(coord_chunk);
    for (int y = 0; y < chunk_size; ++y) {
        const std::int64_t height = std::int64_t{origin.y} + y;
        if (height > natural_sea_level)
            continue;
        for (int x = 0; x < chunk_size; ++x)
            for (int z = 0; z < chunk_size; ++z)
                cells.set_kind(intra_chunk_coord(x, y, z), height == natural_sea_level ? grass_kind : stone_kind);
    }
}

} // namespace voxel_grid
