#pragma once
// Terrain generation: what a chunk holds before anyone changes it.

#include <cstdint>

#include "coord.hpp"
#include "simplex.hpp"
#include "world/cube_template.hpp"
#include "world/land.hpp"
#include "world/natural_land.hpp"

namespace voxel_grid {

// Unchanged chunks are generated again rather than stored, so a world only makes sense with the
// generator that made its terrain: the classic land's version.
inline constexpr std::int64_t terrain_generator_version = 1;

// The version of the generator of a land, which a world records beside the land and its seed.
constexpr std::int64_t generator_version(land_kind kind) {
    return kind == land_kind::natural ? natural_land_version : terrain_generator_version;
}

// The layers of chunks a land's generation may fill.
constexpr layer_band layers_of(land_kind kind) {
    return kind == land_kind::natural ? natural_layers : layer_band{0, 0};
}

// Terrain: one noise sample per column gives its height; only the layer of chunks at chunk y = 0
// holds anything, and no column rises above 8 cells. Fills cells (anything with
// set(intra_chunk_coord, cube_template), a data_chunk) for the chunk at coord_chunk.
template <typename Cells> void generate_terrain(const chunk_coord& coord_chunk, Cells& cells) {
    if (coord_chunk.y != 0)
        return;
    const world_coord coord_world = to_world_coord(coord_chunk);
    const cube_template white_cube_template("white_cube", false);
    const int height_cap = 8;
    for (int x = 0; x < chunk_size; ++x) {
        for (int z = 0; z < chunk_size; ++z) {
            // One noise unit spans 96 cells.
            const float xf = static_cast<float>((coord_world.x + x) / 96.0);
            const float zf = static_cast<float>((coord_world.z + z) / 96.0);
            double value = util::simplex_noise(1, xf, zf);
            value = 0.7 * value;
            value = 0.2 + value;
            if (value > 1.0)
                value = 1.0;
            const int h = static_cast<int>(16.0 * value);
            for (int y = 0; y < h && y < height_cap; ++y)
                cells.set(intra_chunk_coord(x, y, z), white_cube_template);
        }
    }
}

// The cells of the chunk at coord_chunk in the given land.
template <typename Cells> void generate_land(const chunk_coord& coord_chunk, const land& ground, Cells& cells) {
    if (ground.kind == land_kind::natural)
        generate_natural_land(coord_chunk, ground.seed, cells);
    else
        generate_terrain(coord_chunk, cells);
}

} // namespace voxel_grid
