#pragma once
// The faces of a chunk's coarse cells (coarse_cells.hpp) that can be seen, in the chunk mesh's layout:
// the same corners, a byte a coordinate from the chunk's origin, grouped by texture and by the way they
// look, so the renderer uploads, culls and draws a coarse chunk as it does a full one. A coarse face is
// 2^k cells a side and repeats its texture once a cell, so a far wall keeps the grain of a near one.
// Corners are left unshaded.
//
// No crack where two levels meet: a face on the chunk's border is left out only when what the chunk
// across shows against it, at the level that chunk is drawn at, hides it all (border_layer), and hides
// the side of the coarse cell above it too. Where a finer neighbour's ground lies lower than the coarse
// cell, the coarse cell's side is drawn as a skirt down to where the neighbour's cells take over and one
// coarse cell further (skirt_below); and the neighbour, looking across at coarse cells that do not hide
// it, draws its own side. So every boundary between a drawn solid and what is not is drawn by one of
// the two chunks, whichever their levels.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "coord.hpp"
#include "streaming/border_layer.hpp"
#include "streaming/chunk_mesh.hpp"
#include "streaming/coarse_cells.hpp"
#include "streaming/cube_mesh.hpp"
#include "streaming/facing_groups.hpp"
#include "world/cube_kinds.hpp"
#include "world/data_chunk.hpp"

namespace voxel_grid {

// What the chunks around a coarse chunk show against it, by the cube mesh's face of the coarse chunk
// they lie across: layer_at_side of the neighbour, taken at the neighbour's opposite side, at the level
// the neighbour is drawn at (air, every face drawn, where there is no neighbour); and whether that level
// is finer than the coarse chunk's.
struct coarse_surroundings {
    std::array<border_layer, cube_mesh::face_count> across{};
    std::array<bool, cube_mesh::face_count> finer{};
};

// How many coarse cells an opaque side's skirt reaches below what a finer neighbour across leaves open. Where
// a finer neighbour's ground meets a coarse side, the finer faces' edges end part-way along the coarse faces'
// edges (a T-junction), and the rasteriser can leave a pixel between them open; a side drawn one coarse cell
// lower shows there instead of the sky. What lies above the chunk is not known here, so against a finer
// neighbour the top coarse cells' sides are always drawn. Chunks of one level share their faces' edges and
// need no skirt.
inline constexpr int skirt_below = 1;

namespace detail {
// The faces of a cube of coarse cells `side` a side that can be seen, in the chunk mesh's layout: what a
// chunk's coarse mesh and a region's (region_mesh.hpp) share. `kind_at(x, y, z)` gives a coarse cell
// within the cube; `across[face].at(a, b)` what lies beside the cube across that side, `per_cell`
// entries a coarse cell along each axis of the side's plane (plane_axes); `finer[face]`, whether that is
// drawn finer. A corner is `corner_step` units a coarse cell from the cube's origin, moved by `y_offset`
// in y; a face repeats its texture `merged` times.
template <typename KindAt, typename Layer>
chunk_mesh mesh_of_coarse_cells(int side, int merged, int corner_step, int y_offset, const KindAt& kind_at,
                                const std::array<Layer, cube_mesh::face_count>& across,
                                const std::array<bool, cube_mesh::face_count>& finer, int per_cell) {
    // Whether a face of a coarse cell of `kind` at (x, y, z) is hidden by what lies across it: the
    // neighbouring coarse cell within the cube, or every entry across its border in the layer beside.
    const auto hidden = [&](kind_id kind, int x, int y, int z, int face) {
        const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
        const std::array<int, 3> next = {x + out[0], y + out[1], z + out[2]};
        if (std::all_of(next.begin(), next.end(), [side](int v) { return v >= 0 && v < side; }))
            return face_hidden_by(kind, kind_at(next[0], next[1], next[2]));
        const Layer& layer = across[static_cast<std::size_t>(face)];
        const std::array<int, 3> at = {x, y, z};
        const auto [first, second] = plane_axes(face);
        const int low_a = at[static_cast<std::size_t>(first)] * per_cell;
        const int low_b = at[static_cast<std::size_t>(second)] * per_cell;
        // Beside a finer neighbour, an opaque side reaches lower than what it has to show (skirt_below).
        // Not one that lets light through: under a finer neighbour's water it would show as a wall.
        const bool skirt =
            finer[static_cast<std::size_t>(face)] && facing_axis(face) != 1 && kind_of(kind).opaque;
        if (skirt && y + 1 + skirt_below > side)
            return false;
        const auto high = [&](int axis, int low) {
            return skirt && axis == 1 ? low + (1 + skirt_below) * per_cell : low + per_cell;
        };
        for (int a = low_a; a < high(first, low_a); ++a)
            for (int b = low_b; b < high(second, low_b); ++b)
                if (!face_hidden_by(kind, layer.at(a, b)))
                    return false;
        return true;
    };
    corners_by_texture_and_face corners_of;
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            for (int z = 0; z < side; ++z) {
                const kind_id kind = kind_at(x, y, z);
                if (!kind_of(kind).drawn())
                    continue;
                const std::array<int, 3> low = {x, y, z};
                const std::array<float, 48>& texture_coords = kind_of(kind).upright_sides
                                                                  ? cube_mesh::upright_texture_coords
                                                                  : cube_mesh::texture_coords;
                for (int face = 0; face < cube_mesh::face_count; ++face) {
                    if (hidden(kind, x, y, z, face))
                        continue;
                    std::vector<mesh_corner>& corners =
                        corners_of[texture_of(kind, face_side_of(face))][static_cast<std::size_t>(face)];
                    for (int i = 0; i < cube_mesh::vertices_per_face; ++i) {
                        const int vertex = face * cube_mesh::vertices_per_face + i;
                        // The unit cube's corners are at ±0.5: the coarse cell's low or high side.
                        const auto corner_at = [&](std::size_t axis) {
                            const float offset = cube_mesh::positions[3 * vertex + static_cast<int>(axis)];
                            return static_cast<std::int8_t>((low[axis] + (offset > 0 ? 1 : 0)) * corner_step +
                                                            (axis == 1 ? y_offset : 0));
                        };
                        const auto tiles = [&](int coordinate) {
                            return static_cast<std::uint8_t>(
                                texture_coords[static_cast<std::size_t>(coordinate)] > 0.5f ? merged : 0);
                        };
                        mesh_corner& corner = corners.emplace_back();
                        corner.x = corner_at(0);
                        corner.y = corner_at(1);
                        corner.z = corner_at(2);
                        corner.u = tiles(2 * vertex);
                        corner.v = tiles(2 * vertex + 1);
                        corner.face = static_cast<std::uint8_t>(face);
                    }
                }
            }
    chunk_mesh mesh;
    lay_out_by_facing(mesh, corners_of);
    return mesh;
}
} // namespace detail

// The mesh of a chunk drawn from its coarse cells, beside the given surroundings. Corners are cells from
// the chunk's origin: a coarse cell spans merged * (x, y, z) to merged * (x, y, z) + merged - 1, and a
// cell's y is its upper face.
inline chunk_mesh build_coarse_mesh(const coarse_cells& cells, const coarse_surroundings& around = {}) {
    return detail::mesh_of_coarse_cells(
        cells.side(), cells.merged(), cells.merged(), -1,
        [&cells](int x, int y, int z) { return cells.kind_at(x, y, z); }, around.across, around.finer,
        cells.merged());
}

} // namespace voxel_grid
