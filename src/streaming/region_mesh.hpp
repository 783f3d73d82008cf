#pragma once
// One mesh for a region of chunks drawn at a level of detail, so that the meshes and draw calls of the far
// range follow the chunks in view at each level and not the area: at level k a region is 2^k x 2^k chunk
// columns and 2^k chunk layers, 16 coarse cells a side whatever k. Its mesh is a chunk_mesh with the same
// layout (facing groups by texture), corners a byte each counted in coarse cells from the region's
// origin, so the renderer's upload and draw serve it; region_place's matrix scales it by 2^k.
//
// Between its own chunks a region follows the coarse cells' rules (no face between two solid coarse
// cells); across its sides it is told what its neighbours show (region_layer), at the level they are
// drawn at, and closes its border as a coarse chunk does (coarse_mesh.hpp), skirts and all.
//
// A chunk of the region that is not there (not generated yet, or dropped) counts as air, as a missing
// neighbour does for a full chunk's mesh: the faces of its neighbours against it are kept, so nothing
// behind it shows through; the region is built again once it comes (its change stamp).

#include <array>
#include <cstddef>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "coord.hpp"
#include "streaming/border_layer.hpp"
#include "streaming/chunk_mesh.hpp"
#include "streaming/coarse_cells.hpp"
#include "streaming/coarse_mesh.hpp"
#include "streaming/cube_mesh.hpp"
#include "world/cube_kinds.hpp"
#include "world/data_chunk.hpp"

namespace voxel_grid {

// How many coarse cells a side a region is, at every level.
inline constexpr int region_side = chunk_size;

// How many chunks a side a region of the level is.
constexpr int region_chunks(int level) {
    return 1 << level;
}

// Where a region lies and at which level: its lowest chunk, a multiple of 2^level on each axis.
struct region_place {
    int level = finest_coarse_level;
    chunk_coord first{0, 0, 0};

    // The region of the level that holds a chunk.
    static region_place holding(const chunk_coord& chunk, int level) {
        if (level < finest_coarse_level || level > coarsest_level)
            throw std::invalid_argument("a level of detail is from 1 to 4");
        // Floor division by 2^level, as an arithmetic shift is.
        const auto low = [level](int v) { return (v >> level) * region_chunks(level); };
        return {level, chunk_coord(low(chunk.x), low(chunk.y), low(chunk.z))};
    }

    world_coord origin() const { return to_world_coord(first); }

    // Where a mesh corner (0, 0, 0) lies: the region's origin, one lower, since a cell's y names its upper
    // face and a coarse cell of the lowest layer reaches down to y - 1.
    glm::vec3 corner_origin() const {
        const world_coord at = origin();
        return {static_cast<float>(at.x), static_cast<float>(at.y - 1), static_cast<float>(at.z)};
    }

    // The matrix that places the region's mesh in the world: a corner is 2^level cells a unit.
    glm::mat4 model_matrix() const {
        const auto scale = static_cast<float>(cells_merged(level));
        return glm::scale(glm::translate(glm::mat4(1.0f), corner_origin()), glm::vec3(scale));
    }

    // An eye in the units of the region's corners, for the facing groups' planes (may_face).
    glm::vec3 eye_from_origin(const glm::vec3& eye) const {
        return (eye - corner_origin()) / static_cast<float>(cells_merged(level));
    }
};

// The coarse cells of a region, gathered from those of its chunks: 16 a side, x slowest, then y, then z.
// All air until its chunks are placed.
class region_cells {
public:
    explicit region_cells(int level) : level_(level) {
        if (level < finest_coarse_level || level > coarsest_level)
            throw std::invalid_argument("a level of detail is from 1 to 4");
    }

    int level() const { return level_; }

    // Puts the coarse cells of the region's chunk that lies (x, y, z) chunks from its first one in place.
    void place(int x, int y, int z, const coarse_cells& cells) {
        const int chunks = region_chunks(level_);
        if (cells.level() != level_ || x < 0 || y < 0 || z < 0 || x >= chunks || y >= chunks || z >= chunks)
            throw std::invalid_argument("the coarse cells do not belong in this region");
        const int side = cells.side();
        for (int cx = 0; cx < side; ++cx)
            for (int cy = 0; cy < side; ++cy)
                for (int cz = 0; cz < side; ++cz)
                    kinds[index(x * side + cx, y * side + cy, z * side + cz)] = cells.kind_at(cx, cy, cz);
    }

    // By coarse coordinates from the region's origin, 0 to 15 each.
    kind_id kind_at(int x, int y, int z) const { return kinds[index(x, y, z)]; }

private:
    static std::size_t index(int x, int y, int z) {
        return static_cast<std::size_t>((x * region_side + y) * region_side + z);
    }

    int level_;
    std::array<kind_id, region_side * region_side * region_side> kinds{};
};

// The region's coarse cells from those of its chunks: `coarse_at(chunk)` gives a pointer to a chunk's
// coarse cells at the region's level, or null for a chunk that is not there (it counts as air).
template <typename CoarseAt>
region_cells gather_region_cells(const region_place& region, const CoarseAt& coarse_at) {
    region_cells made(region.level);
    const int chunks = region_chunks(region.level);
    for (int x = 0; x < chunks; ++x)
        for (int y = 0; y < chunks; ++y)
            for (int z = 0; z < chunks; ++z)
                if (const coarse_cells* cells =
                        coarse_at(chunk_coord(region.first.x + x, region.first.y + y, region.first.z + z)))
                    made.place(x, y, z, *cells);
    return made;
}

// What lies across one side of a level-k region, at the level it is drawn at: by the two axes of the
// side's plane (plane_axes), first slowest, in steps of 2^(k-1) cells, half a coarse cell (one cell at
// level 1). That is exact for a neighbour drawn one level finer, the finest a region meets (two
// neighbouring columns differ by one level at most, detail_rings), or at any coarser level.
struct region_layer {
    static constexpr int across = 2 * region_side;
    std::array<kind_id, across * across> kinds{};

    kind_id at(int first, int second) const {
        return kinds[static_cast<std::size_t>(first * across + second)];
    }
    kind_id& at(int first, int second) { return kinds[static_cast<std::size_t>(first * across + second)]; }

    friend bool operator==(const region_layer&, const region_layer&) = default;
};

// What a chunk is drawn as: its cells when drawn whole, its coarse cells when drawn coarse, or nothing
// (air) when it is not drawn or not there.
struct drawn_chunk {
    const data_chunk* whole = nullptr;
    const coarse_cells* coarse = nullptr;

    kind_id kind_at(const intra_chunk_coord& cell) const {
        return whole != nullptr    ? whole->kind_at(cell)
               : coarse != nullptr ? coarse->kind_over(cell)
                                   : empty_kind;
    }
};

// What lies across the side `face` of the region, from `drawn_as(chunk_coord)`, a drawn_chunk for each
// chunk across it. Each step is read at its lowest cell.
template <typename DrawnAs>
region_layer layer_across(const region_place& region, int face, const DrawnAs& drawn_as) {
    region_layer layer;
    const int step = cells_merged(region.level) / 2;
    const int chunks = region_chunks(region.level);
    const int per_chunk = region_layer::across / chunks; // steps a chunk along each axis of the side
    const std::array<int, 3> first = {region.first.x, region.first.y, region.first.z};
    const int axis = facing_axis(face);
    const auto [a_axis, b_axis] = plane_axes(face);
    std::array<int, 3> chunk = first;
    chunk[static_cast<std::size_t>(axis)] += facing_sign(face) > 0 ? chunks : -1;
    std::array<int, 3> cell{};
    cell[static_cast<std::size_t>(axis)] = facing_sign(face) > 0 ? 0 : chunk_size - 1;
    for (int i = 0; i < chunks; ++i)
        for (int j = 0; j < chunks; ++j) {
            chunk[static_cast<std::size_t>(a_axis)] = first[static_cast<std::size_t>(a_axis)] + i;
            chunk[static_cast<std::size_t>(b_axis)] = first[static_cast<std::size_t>(b_axis)] + j;
            const drawn_chunk across = drawn_as(chunk_coord(chunk[0], chunk[1], chunk[2]));
            for (int a = 0; a < per_chunk; ++a)
                for (int b = 0; b < per_chunk; ++b) {
                    cell[static_cast<std::size_t>(a_axis)] = a * step;
                    cell[static_cast<std::size_t>(b_axis)] = b * step;
                    layer.at(i * per_chunk + a, j * per_chunk + b) =
                        across.kind_at(intra_chunk_coord(cell[0], cell[1], cell[2]));
                }
        }
    return layer;
}

// What the neighbours of a region show against it, by the cube mesh's face of the region they lie
// across, and whether they are drawn finer than the region (their side then needs a skirt).
struct region_surroundings {
    std::array<region_layer, cube_mesh::face_count> across{};
    std::array<bool, cube_mesh::face_count> finer{};
};

// The mesh of a region, beside the given surroundings (air all round without).
inline chunk_mesh build_region_mesh(const region_cells& cells, const region_surroundings& around = {}) {
    return detail::mesh_of_coarse_cells(
        region_side, cells_merged(cells.level()), 1, 0,
        [&cells](int x, int y, int z) { return cells.kind_at(x, y, z); }, around.across, around.finer,
        region_layer::across / region_side);
}

} // namespace voxel_grid
