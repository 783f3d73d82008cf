#pragma once
// What a chunk shows against one of its sides, a cell at a time, whatever the level it is drawn at:
// what a chunk across from it, drawn at another level or the same, must close its own border against
// (coarse_mesh.hpp).

#include <array>
#include <cstddef>

#include "coord.hpp"
#include "streaming/coarse_cells.hpp"
#include "streaming/cube_mesh.hpp"
#include "streaming/facing_groups.hpp"
#include "world/cube_kinds.hpp"
#include "world/data_chunk.hpp"

namespace voxel_grid {

// The face of the cube mesh that looks the other way.
constexpr int opposite_face(int face) {
    for (int other = 0; other < cube_mesh::face_count; ++other)
        if (facing_axis(other) == facing_axis(face) && facing_sign(other) == -facing_sign(face))
            return other;
    return face;
}

// The two axes that lie in the plane of a face, lower first.
constexpr std::array<int, 2> plane_axes(int face) {
    const int axis = facing_axis(face);
    return axis == 0   ? std::array<int, 2>{1, 2}
           : axis == 1 ? std::array<int, 2>{0, 2}
                       : std::array<int, 2>{0, 1};
}

// The kinds that a chunk shows against one of its sides, a cell at a time whatever the level it is
// drawn at: its layer of cells along that side. By the two axes in the side's plane (plane_axes), the
// first slowest. All air where nothing is drawn.
struct border_layer {
    std::array<kind_id, chunk_size * chunk_size> kinds{};

    kind_id at(int first, int second) const {
        return kinds[static_cast<std::size_t>(first * chunk_size + second)];
    }
    kind_id& at(int first, int second) {
        return kinds[static_cast<std::size_t>(first * chunk_size + second)];
    }

    friend bool operator==(const border_layer&, const border_layer&) = default;
};

namespace detail {
// Fills a side's layer from a chunk of `side` cells a side, each `merged` cells wide.
template <typename KindAt> border_layer layer_at_side(int face, int side, int merged, const KindAt& kind_at) {
    border_layer layer;
    const int axis = facing_axis(face);
    const int across = facing_sign(face) > 0 ? side - 1 : 0;
    const auto [first, second] = plane_axes(face);
    for (int a = 0; a < chunk_size; ++a)
        for (int b = 0; b < chunk_size; ++b) {
            std::array<int, 3> cell{};
            cell[static_cast<std::size_t>(axis)] = across;
            cell[static_cast<std::size_t>(first)] = a / merged;
            cell[static_cast<std::size_t>(second)] = b / merged;
            layer.at(a, b) = kind_at(cell[0], cell[1], cell[2]);
        }
    return layer;
}
} // namespace detail

// What a chunk drawn whole shows against its side `face`.
inline border_layer layer_at_side(const data_chunk& chunk, int face) {
    return detail::layer_at_side(face, chunk_size, 1, [&chunk](int x, int y, int z) {
        return chunk.kind_at(intra_chunk_coord(x, y, z));
    });
}

// What a chunk drawn at its coarse cells' level shows against its side `face`.
inline border_layer layer_at_side(const coarse_cells& cells, int face) {
    return detail::layer_at_side(face, cells.side(), cells.merged(),
                                 [&cells](int x, int y, int z) { return cells.kind_at(x, y, z); });
}

} // namespace voxel_grid
