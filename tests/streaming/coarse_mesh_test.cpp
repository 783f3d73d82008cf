#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunk_fixtures.hpp"
#include "streaming/coarse_mesh.hpp"
#include "world/natural_land.hpp"

using namespace voxel_grid;
using chunk_fixtures::chunk_of;
using chunk_fixtures::ground_to;

namespace {

// By the cube mesh's faces (-x, +z, +x, -z, up, down): how many faces of the mesh look that way, of
// every texture.
std::array<int, 6> faces_looking(const chunk_mesh& mesh) {
    std::array<int, 6> count{};
    for (const auto& [texture, faces] : mesh.faces_by_texture)
        for (std::size_t c = 0; c < faces.corners.size(); c += chunk_mesh::vertices_per_face)
            ++count[faces.corners[c].face];
    return count;
}

// The lowest corner of a face, from the chunk's origin: the low corner of the cells it bounds.
std::array<int, 3> low_corner(const std::vector<mesh_corner>& corners, std::size_t first) {
    std::array<int, 3> low = {corners[first].x, corners[first].y, corners[first].z};
    for (std::size_t i = first; i < first + chunk_mesh::vertices_per_face; ++i) {
        low[0] = std::min<int>(low[0], corners[i].x);
        low[1] = std::min<int>(low[1], corners[i].y);
        low[2] = std::min<int>(low[2], corners[i].z);
    }
    return low;
}

constexpr int minus_x = 0, plus_z = 1, plus_x = 2, minus_z = 3, up = 4, down = 5;

// The same land all round: across each side what the same chunk drawn at the same level shows there,
// stone below and air above, so that a land going on past the chunk hides its borders.
coarse_surroundings same_all_round(const coarse_cells& cells) {
    coarse_surroundings around;
    for (const int face : {minus_x, plus_z, plus_x, minus_z})
        around.across[static_cast<std::size_t>(face)] = layer_at_side(cells, opposite_face(face));
    around.across[down].kinds.fill(stone_kind);
    return around;
}

TEST(coarse_mesh, a_lone_coarse_cell_is_a_cube_as_wide_as_its_cells_with_its_texture_repeated) {
    data_chunk chunk;
    chunk.set_kind(intra_chunk_coord(2, 1, 4), brick_kind);
    for (int level = finest_coarse_level; level <= coarsest_level; ++level) {
        SCOPED_TRACE(level);
        const coarse_cells cells(chunk, level);
        const int merged = cells.merged();
        // The cell (2, 1, 4) and the one under it, filled, make half of their coarse cell at levels 1
        // and 2 only.
        const bool kept = 2 * 2 >= merged;
        const chunk_mesh mesh = build_coarse_mesh(cells);
        if (!kept) {
            EXPECT_TRUE(mesh.faces_by_texture.empty());
            continue;
        }
        EXPECT_EQ(faces_looking(mesh), (std::array<int, 6>{1, 1, 1, 1, 1, 1}));
        const std::array<int, 3> cell = {2 / merged * merged, 0, 4 / merged * merged};
        for (const auto& [texture, faces] : mesh.faces_by_texture)
            for (const mesh_corner& c : faces.corners) {
                // The coarse cell spans its cells; a cell's y is its upper face.
                EXPECT_TRUE(c.x == cell[0] || c.x == cell[0] + merged) << int{c.x};
                EXPECT_TRUE(c.y == cell[1] - 1 || c.y == cell[1] + merged - 1) << int{c.y};
                EXPECT_TRUE(c.z == cell[2] || c.z == cell[2] + merged) << int{c.z};
                EXPECT_TRUE(c.u == 0 || c.u == merged) << int{c.u};
                EXPECT_TRUE(c.v == 0 || c.v == merged) << int{c.v};
                EXPECT_EQ(texture, texture_of(brick_kind, face_side_of(c.face)));
            }
    }
}

// How many faces look each way, for small chunks alone or in the same land all round, one side
// perhaps beside another neighbour: a border is closed where the neighbour's cells hide it and drawn as
// a skirt where a finer neighbour's ground lies lower.
TEST(coarse_mesh, faces_are_drawn_only_against_what_does_not_hide_them) {
    const coarse_cells ground_level_2(chunk_of(ground_to(7)), 2); // two coarse layers of four
    const chunk_fixtures::cell_rule sea = [](int, int y, int) {
        return y <= 3 ? sand_kind : y <= 9 ? water_kind : empty_kind;
    };
    struct neighbour {
        int face;           // the side it lies across
        border_layer shows; // what it shows there
        bool finer;
    };
    struct {
        std::string name;
        coarse_cells cells;
        bool alone; // else in the same land all round
        std::optional<neighbour> beside;
        std::array<int, 6> faces; // -x, +z, +x, -z, up, down
    } const cases[] = {
        {"ground alone", ground_level_2, true, std::nullopt, {8, 8, 8, 8, 16, 16}},
        {"ground in the same ground", ground_level_2, false, std::nullopt, {0, 0, 0, 0, 16, 0}},
        {"at level 4, alone",
         coarse_cells(chunk_of(ground_to(7)), 4),
         true,
         std::nullopt,
         {1, 1, 1, 1, 1, 1}},
        // A full chunk across +x with its ground to y = 5: the coarse cells of y 4 to 7 show their
        // side over it, and as a skirt so do the ones under them.
        {"skirt over a lower finer neighbour",
         ground_level_2,
         false,
         neighbour{plus_x, layer_at_side(chunk_of(ground_to(5)), minus_x), true},
         {0, 0, 8, 0, 16, 0}},
        // None under a higher one.
        {"no skirt under a higher finer neighbour",
         ground_level_2,
         false,
         neighbour{plus_x, layer_at_side(chunk_of(ground_to(11)), minus_x), true},
         {0, 0, 0, 0, 16, 0}},
        // Beside a finer one as high, whose faces' edges meet the coarse ones part-way, the top coarse
        // cells show their side under the edge; beside the same cells drawn at the same level (the
        // second case) they do not.
        {"skirt under the edge of a finer neighbour as high",
         ground_level_2,
         false,
         neighbour{minus_z, layer_at_side(chunk_of(ground_to(7)), plus_z), true},
         {0, 0, 0, 4, 16, 0}},
        // Against a finer neighbour the top coarse cells always show their sides: what lies over the
        // neighbour is not known.
        {"skirt at the top beside a finer neighbour",
         coarse_cells(chunk_of(ground_to(15)), 2),
         false,
         neighbour{minus_z, layer_at_side(chunk_of(ground_to(15)), plus_z), true},
         {0, 0, 0, 4, 16, 0}},
        // A coarser neighbour at level 4 whose ground, three cells deep, rounded down to nothing: across
        // -x the side is drawn all the way down.
        {"side over a coarser neighbour with nothing",
         ground_level_2,
         false,
         neighbour{minus_x, layer_at_side(coarse_cells(chunk_of(ground_to(2)), 4), plus_x), false},
         {8, 0, 0, 0, 16, 0}},
        // Sand under water: the water's top and the sand under it are drawn (water lets light through);
        // water against water is not, across borders either.
        {"sea", coarse_cells(chunk_of(sea), 2), false, std::nullopt, {0, 0, 0, 0, 32, 0}},
        // Beside the same sea drawn finer: the sand's side is drawn as a skirt under the finer sea
        // floor, the water's side only over the finer water (the coarse water reaches y = 11, the
        // finer 9), and none under it: a wall of water inside the sea would show.
        {"sea beside a finer sea",
         coarse_cells(chunk_of(sea), 2),
         false,
         neighbour{plus_x, layer_at_side(chunk_of(sea), minus_x), true},
         {0, 0, 8, 0, 32, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coarse_surroundings around = c.alone ? coarse_surroundings{} : same_all_round(c.cells);
        if (c.beside) {
            around.across[static_cast<std::size_t>(c.beside->face)] = c.beside->shows;
            around.finer[static_cast<std::size_t>(c.beside->face)] = c.beside->finer;
        }
        EXPECT_EQ(faces_looking(build_coarse_mesh(c.cells, around)), c.faces);
    }
}

// The coarse cells of a natural chunk at each level, beside its real neighbours at the same level:
// every face bounds a drawn coarse cell and looks out to one that does not hide it (never one solid
// cell against another), and every such pair within the chunk has its face, exactly once.
TEST(coarse_mesh, a_natural_chunks_faces_are_exactly_its_open_sides) {
    const land natural{land_kind::natural, 1};
    for (const chunk_coord at : {chunk_coord(0, 0, 0), chunk_coord(2, 1, -3), chunk_coord(-4, -1, 5)}) {
        data_chunk chunk;
        chunk.generate(at, natural);
        for (int level = finest_coarse_level; level <= coarsest_level; ++level) {
            SCOPED_TRACE(testing::Message()
                         << "level " << level << " chunk " << at.x << "," << at.y << "," << at.z);
            const coarse_cells cells(chunk, level);
            coarse_surroundings around;
            for (int face = 0; face < cube_mesh::face_count; ++face) {
                const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
                data_chunk neighbour;
                neighbour.generate(chunk_coord(at.x + out[0], at.y + out[1], at.z + out[2]), natural);
                around.across[static_cast<std::size_t>(face)] =
                    layer_at_side(coarse_cells(neighbour, level), opposite_face(face));
            }
            const chunk_mesh mesh = build_coarse_mesh(cells, around);
            const int side = cells.side(), merged = cells.merged();
            std::vector<int> faces_of(static_cast<std::size_t>(side * side * side * 6), 0);
            for (const auto& [texture, faces] : mesh.faces_by_texture)
                for (std::size_t first = 0; first < faces.corners.size();
                     first += chunk_mesh::vertices_per_face) {
                    const int face = faces.corners[first].face;
                    const std::array<int, 3> low = low_corner(faces.corners, first);
                    const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
                    // The face lies on the cell's side the way it looks: on its far plane for +.
                    std::array<int, 3> cell = {low[0], low[1] + 1, low[2]};
                    for (std::size_t axis = 0; axis < 3; ++axis)
                        if (out[axis] > 0)
                            cell[axis] -= merged;
                    for (int& v : cell) {
                        ASSERT_EQ(v % merged, 0);
                        v /= merged;
                    }
                    const kind_id kind = cells.kind_at(cell[0], cell[1], cell[2]);
                    EXPECT_EQ(texture, texture_of(kind, face_side_of(face)));
                    const std::array<int, 3> next = {cell[0] + out[0], cell[1] + out[1], cell[2] + out[2]};
                    if (std::all_of(next.begin(), next.end(), [side](int v) { return v >= 0 && v < side; })) {
                        EXPECT_FALSE(face_hidden_by(kind, cells.kind_at(next[0], next[1], next[2])));
                    }
                    ++faces_of[static_cast<std::size_t>(((cell[0] * side + cell[1]) * side + cell[2]) * 6 +
                                                        face)];
                }
            for (int x = 0; x < side; ++x)
                for (int y = 0; y < side; ++y)
                    for (int z = 0; z < side; ++z)
                        for (int face = 0; face < 6; ++face) {
                            const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
                            const std::array<int, 3> next = {x + out[0], y + out[1], z + out[2]};
                            if (!std::all_of(next.begin(), next.end(),
                                             [side](int v) { return v >= 0 && v < side; }))
                                continue;
                            const kind_id kind = cells.kind_at(x, y, z);
                            const bool open = kind_of(kind).drawn() &&
                                              !face_hidden_by(kind, cells.kind_at(next[0], next[1], next[2]));
                            EXPECT_EQ(
                                faces_of[static_cast<std::size_t>(((x * side + y) * side + z) * 6 + face)],
                                open ? 1 : 0);
                        }
        }
    }
}

// The cells of a plane x = `plane` that a mesh's faces looking the way `face` does cover, by
// y * chunk_size + z.
std::array<bool, chunk_size * chunk_size> covered_on_border(const chunk_mesh& mesh, int face, int plane) {
    std::array<bool, chunk_size * chunk_size> covered{};
    for (const auto& [texture, faces] : mesh.faces_by_texture)
        for (std::size_t first = 0; first < faces.corners.size(); first += chunk_mesh::vertices_per_face) {
            if (faces.corners[first].face != face || faces.corners[first].x != plane)
                continue;
            const std::array<int, 3> low = low_corner(faces.corners, first);
            int high_y = low[1], high_z = low[2];
            for (std::size_t i = first; i < first + chunk_mesh::vertices_per_face; ++i) {
                high_y = std::max<int>(high_y, faces.corners[i].y);
                high_z = std::max<int>(high_z, faces.corners[i].z);
            }
            // Cell y spans y - 1 to y.
            for (int y = low[1] + 1; y <= high_y; ++y)
                for (int z = low[2]; z < high_z; ++z)
                    covered[static_cast<std::size_t>(y * chunk_size + z)] = true;
        }
    return covered;
}

// Where a natural chunk drawn coarse meets its neighbour across +x drawn at any other level (whole, or
// coarse), every point of their border where one side shows an opaque cell and the other nothing that
// hides it is covered by a face of the side that shows it: no crack to see the sky through.
TEST(coarse_mesh, where_two_levels_meet_the_border_is_closed) {
    const land natural{land_kind::natural, 1};
    for (const chunk_coord at :
         {chunk_coord(0, 0, 0), chunk_coord(5, 1, 2), chunk_coord(-3, 0, -6), chunk_coord(9, 2, 4)}) {
        data_chunk near, far;
        near.generate(at, natural);
        far.generate(chunk_coord(at.x + 1, at.y, at.z), natural);
        for (int near_level = 0; near_level <= coarsest_level; ++near_level)
            for (int far_level = std::max(near_level, 1); far_level <= coarsest_level; ++far_level) {
                if (near_level == far_level && near_level == 0)
                    continue;
                SCOPED_TRACE(testing::Message() << "chunk " << at.x << "," << at.y << "," << at.z
                                                << " levels " << near_level << " and " << far_level);
                const coarse_cells far_cells(far, far_level);
                const border_layer far_shows = layer_at_side(far_cells, minus_x);
                const border_layer near_shows = near_level == 0
                                                    ? layer_at_side(near, plus_x)
                                                    : layer_at_side(coarse_cells(near, near_level), plus_x);
                coarse_surroundings far_around;
                far_around.across[minus_x] = near_shows;
                far_around.finer[minus_x] = near_level < far_level;
                const auto far_covers =
                    covered_on_border(build_coarse_mesh(far_cells, far_around), minus_x, 0);
                std::array<bool, chunk_size * chunk_size> near_covers{};
                if (near_level > 0) {
                    coarse_surroundings near_around;
                    near_around.across[plus_x] = far_shows;
                    near_covers = covered_on_border(
                        build_coarse_mesh(coarse_cells(near, near_level), near_around), plus_x, chunk_size);
                }
                for (int y = 0; y < chunk_size; ++y)
                    for (int z = 0; z < chunk_size; ++z) {
                        const kind_id n = near_shows.at(y, z), f = far_shows.at(y, z);
                        const std::size_t i = static_cast<std::size_t>(y * chunk_size + z);
                        if (kind_of(f).opaque && !face_hidden_by(f, n)) {
                            EXPECT_TRUE(far_covers[i]) << "far side open at y " << y << " z " << z;
                        }
                        // A whole chunk's mesh reads the real cells across; only coarse near sides are
                        // built here.
                        if (near_level > 0 && kind_of(n).opaque && !face_hidden_by(n, f)) {
                            EXPECT_TRUE(near_covers[i]) << "near side open at y " << y << " z " << z;
                        }
                    }
            }
    }
}

} // namespace
