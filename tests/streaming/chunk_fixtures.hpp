#pragma once
// Small chunks built by hand for the level-of-detail tests: every cell from a function of its place, or
// a flat ground of one kind.

#include <functional>

#include "coord.hpp"
#include "world/cube_kinds.hpp"
#include "world/data_chunk.hpp"

namespace chunk_fixtures {

using cell_rule = std::function<voxel_grid::kind_id(int x, int y, int z)>;

// A chunk whose every cell is what `kind_at` says.
inline voxel_grid::data_chunk chunk_of(const cell_rule& kind_at) {
    voxel_grid::data_chunk chunk;
    for (int x = 0; x < voxel_grid::chunk_size; ++x)
        for (int y = 0; y < voxel_grid::chunk_size; ++y)
            for (int z = 0; z < voxel_grid::chunk_size; ++z)
                chunk.set_kind(voxel_grid::intra_chunk_coord(x, y, z), kind_at(x, y, z));
    return chunk;
}

// Cells of `kind` up to y = top, air above.
inline cell_rule ground_to(int top, voxel_grid::kind_id kind = voxel_grid::stone_kind) {
    return [top, kind](int, int y, int) { return y <= top ? kind : voxel_grid::empty_kind; };
}

} // namespace chunk_fixtures
