#include <array>
#include <cstddef>

#include <gtest/gtest.h>

#include "chunk_fixtures.hpp"
#include "streaming/border_layer.hpp"

using namespace voxel_grid;

namespace {

TEST(border_layer, opposite_faces_and_plane_axes) {
    for (int face = 0; face < cube_mesh::face_count; ++face) {
        const int other = opposite_face(face);
        EXPECT_NE(other, face);
        EXPECT_EQ(opposite_face(other), face);
        EXPECT_EQ(facing_axis(other), facing_axis(face));
        const auto [a, b] = plane_axes(face);
        EXPECT_LT(a, b);
        EXPECT_NE(a, facing_axis(face));
        EXPECT_NE(b, facing_axis(face));
    }
}

// A chunk's layer along each side holds the cells on that side at their places in the side's plane, and
// nothing from the cells behind them.
TEST(border_layer, a_side_shows_the_cells_on_it) {
    for (int face = 0; face < cube_mesh::face_count; ++face) {
        SCOPED_TRACE(face);
        const int axis = facing_axis(face);
        const int on_side = facing_sign(face) > 0 ? chunk_size - 1 : 0;
        const int behind = facing_sign(face) > 0 ? chunk_size - 2 : 1;
        const auto [first, second] = plane_axes(face);
        // Brick at (3, 11) of the side's plane, on the side; glass there one cell further in.
        const data_chunk chunk = chunk_fixtures::chunk_of([&](int x, int y, int z) {
            const std::array<int, 3> at = {x, y, z};
            if (at[static_cast<std::size_t>(first)] != 3 || at[static_cast<std::size_t>(second)] != 11)
                return empty_kind;
            const int depth = at[static_cast<std::size_t>(axis)];
            return depth == on_side ? brick_kind : depth == behind ? glass_kind : empty_kind;
        });
        const border_layer layer = layer_at_side(chunk, face);
        for (int a = 0; a < chunk_size; ++a)
            for (int b = 0; b < chunk_size; ++b)
                EXPECT_EQ(layer.at(a, b), a == 3 && b == 11 ? brick_kind : empty_kind) << a << "," << b;
    }
}

// Drawn coarse, a chunk shows each of its side's coarse cells over all the cells it merges.
TEST(border_layer, a_coarse_side_spreads_each_coarse_cell_over_its_cells) {
    // Stone to y = 5 with a brick tower at x = 13, z = 2: at level 2, the +x side shows the tower's
    // coarse column over z 0 to 3 and the ground's coarse cells elsewhere.
    const data_chunk chunk = chunk_fixtures::chunk_of([](int x, int y, int z) {
        return y <= 5 ? stone_kind : x == 13 && z == 2 ? brick_kind : empty_kind;
    });
    const coarse_cells cells(chunk, 2);
    const border_layer layer = layer_at_side(cells, 2); // +x: by y, then z
    for (int y = 0; y < chunk_size; ++y)
        for (int z = 0; z < chunk_size; ++z)
            EXPECT_EQ(layer.at(y, z), cells.kind_at(3, y / 4, z / 4)) << y << "," << z;
    EXPECT_EQ(layer.at(15, 1), brick_kind);
    EXPECT_EQ(layer.at(15, 4), empty_kind);
    EXPECT_EQ(layer.at(5, 9), stone_kind);
}

} // namespace
