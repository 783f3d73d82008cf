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
#include "streaming/chunk_mesh.hpp"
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

// What the chunks around a coarse chunk show against it, by the cube mesh's face of the coarse chunk
// they lie across: layer_at_side of the neighbour, taken at the neighbour's opposite side, at the level
// the neighbour is drawn at (air, every face drawn, where there is no neighbour); and whether that level
// is finer than the coarse chunk's.
struct coarse_surroundings {
    std::array<border_layer, cube_mesh::face_count> across{};
    std::array<bool, cube_mesh::face_count> finer{};
};

// A face's corners, by texture number and by the cube mesh's face it belongs to.
using corners_by_texture_and_face =
    std::array<std::array<std::vector<mesh_corner>, cube_mesh::face_count>, texture_count>;

// The mesh of those faces: each texture's faces laid out in facing_order, with each group's nearest
// plane, as build_chunk_mesh lays out a full chunk's.
inline chunk_mesh joined_by_facing(const corners_by_texture_and_face& corners_of) {
    chunk_mesh mesh;
    for (std::size_t texture = 0; texture < texture_count; ++texture) {
        const auto& of_texture = corners_of[texture];
        if (std::all_of(of_texture.begin(), of_texture.end(), [](const auto& c) { return c.empty(); }))
            continue;
        texture_faces& faces = mesh.faces_by_texture[static_cast<texture_id>(texture)];
        for (std::size_t i = 0; i < facing_order.size(); ++i) {
            const int face = facing_order[i];
            const std::vector<mesh_corner>& corners = of_texture[static_cast<std::size_t>(face)];
            facing_group& group = faces.facing[i];
            group.first_face = static_cast<std::uint32_t>(faces.face_count());
            group.face_count = static_cast<std::uint32_t>(corners.size() / cube_mesh::vertices_per_face);
            group.nearest_plane =
                facing_sign(face) > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
            for (const mesh_corner& corner : corners) {
                const std::array<int, 3> at = {corner.x, corner.y, corner.z};
                const int plane = at[static_cast<std::size_t>(facing_axis(face))];
                group.nearest_plane = facing_sign(face) > 0 ? std::min(group.nearest_plane, plane)
                                                            : std::max(group.nearest_plane, plane);
            }
            faces.corners.insert(faces.corners.end(), corners.begin(), corners.end());
        }
    }
    return mesh;
}

// How many coarse cells a side's skirt reaches below what a finer neighbour across leaves open. Where a
// finer neighbour's ground meets a coarse side, the finer faces' edges end part-way along the coarse
// faces' edges (a T-junction), and the rasteriser can leave a pixel between them open; a side drawn one
// coarse cell lower shows there instead of the sky. What lies above the chunk is not known here, so
// against a finer neighbour the top coarse cells' sides are always drawn. Chunks of one level share
// their faces' edges and need no skirt.
inline constexpr int skirt_below = 1;

// The mesh of a chunk drawn from its coarse cells, beside the given surroundings.
inline chunk_mesh build_coarse_mesh(const coarse_cells& cells, const coarse_surroundings& around = {}) {
    const int side = cells.side();
    const int merged = cells.merged();
    // Whether a face of a coarse cell of `kind` at (x, y, z) is hidden by what lies across it: the
    // neighbouring coarse cell within the chunk, or every cell across the border in the layer beside.
    const auto hidden = [&](kind_id kind, int x, int y, int z, int face) {
        const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
        const std::array<int, 3> next = {x + out[0], y + out[1], z + out[2]};
        if (std::all_of(next.begin(), next.end(), [side](int v) { return v >= 0 && v < side; }))
            return face_hidden_by(kind, cells.kind_at(next[0], next[1], next[2]));
        const border_layer& layer = around.across[static_cast<std::size_t>(face)];
        const std::array<int, 3> at = {x, y, z};
        const auto [first, second] = plane_axes(face);
        const int low_a = at[static_cast<std::size_t>(first)] * merged;
        const int low_b = at[static_cast<std::size_t>(second)] * merged;
        // Beside a finer neighbour, a side reaches lower than what it has to show (skirt_below).
        const bool skirt = around.finer[static_cast<std::size_t>(face)] && facing_axis(face) != 1;
        if (skirt && (y + 1 + skirt_below) * merged > chunk_size)
            return false;
        const auto high = [&](int axis, int low) {
            return skirt && axis == 1 ? low + (1 + skirt_below) * merged : low + merged;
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
                const kind_id kind = cells.kind_at(x, y, z);
                if (!kind_of(kind).drawn())
                    continue;
                // The coarse cell's centre from the chunk's origin, in cells: it spans the cells
                // merged * (x, y, z) to merged * (x, y, z) + merged - 1, and a cell's y is its upper face.
                const std::array<int, 3> twice_centre = {merged * (2 * x + 1), merged * (2 * y + 1) - 2,
                                                         merged * (2 * z + 1)};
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
                        // The unit cube's corners are at ±0.5: ±merged / 2 cells from the centre.
                        const auto cell = [&](std::size_t axis) {
                            const float offset = cube_mesh::positions[3 * vertex + static_cast<int>(axis)];
                            return static_cast<std::int8_t>(
                                (twice_centre[axis] + (offset > 0 ? merged : -merged)) / 2);
                        };
                        const auto tiles = [&](int coordinate) {
                            return static_cast<std::uint8_t>(
                                texture_coords[static_cast<std::size_t>(coordinate)] > 0.5f ? merged : 0);
                        };
                        mesh_corner& corner = corners.emplace_back();
                        corner.x = cell(0);
                        corner.y = cell(1);
                        corner.z = cell(2);
                        corner.u = tiles(2 * vertex);
                        corner.v = tiles(2 * vertex + 1);
                        corner.face = static_cast<std::uint8_t>(face);
                    }
                }
            }
    return joined_by_facing(corners_of);
}

} // namespace voxel_grid
