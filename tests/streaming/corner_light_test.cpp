// The shading of face corners by the cubes beside them, as a chunk's mesh records it: the rule for one
// corner, the choice of the diagonal a face is split along, and the cells the mesh reads it from,
// across the chunk's faces, edges and corners.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/chunk_mesh.hpp"
#include "../world/test_cubes.hpp"

using namespace voxel_grid;

namespace {

using test_cubes::green_cube;
using test_cubes::red_cube;

TEST(corner_light, occlusion_by_the_cells_beside_the_corner) {
    const struct {
        bool side_a, side_b, diagonal;
        std::uint8_t occlusion;
    } cases[] = {
        {false, false, false, 0}, //
        {false, false, true, 1},  //
        {true, false, false, 1},  //
        {false, true, false, 1},  //
        {true, false, true, 2},   //
        {false, true, true, 2},   //
        {true, true, false, 3},   // a closed inner angle, whatever the diagonal holds
        {true, true, true, 3},    //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side_a << c.side_b << c.diagonal);
        EXPECT_EQ(corner_occlusion(c.side_a, c.side_b, c.diagonal), c.occlusion);
    }
}

TEST(corner_light, a_face_is_split_through_its_lighter_pair_of_opposite_corners) {
    const struct {
        std::array<std::uint8_t, 4> occlusion;
        bool through_1_and_3;
    } cases[] = {
        {{0, 0, 0, 0}, false}, // even: the mesh's own split
        {{3, 3, 3, 3}, false}, //
        {{2, 0, 0, 0}, true},  // a dark corner 0 or 2 must not end a diagonal
        {{0, 0, 1, 0}, true},  //
        {{0, 2, 0, 0}, false}, // a dark corner 1 or 3 likewise
        {{0, 0, 0, 1}, false}, //
        {{1, 0, 1, 2}, false}, // equal sums
        {{3, 2, 1, 1}, true},  //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.occlusion[0]} << int{c.occlusion[1]} << int{c.occlusion[2]}
                                        << int{c.occlusion[3]});
        EXPECT_EQ(split_through_corners_1_and_3(c.occlusion), c.through_1_and_3);
    }
}

// The top face of the cube at cell as its chunk's mesh holds it: its corners (from the world's origin)
// with their occlusion, and its split.
struct corner_seen {
    int x, z; // of the corner, at the top of the cell
    std::uint8_t occlusion;
};
struct top_face {
    std::vector<corner_seen> corners;
    bool split_1_3 = false;

    std::uint8_t occlusion_at(int x, int z) const {
        for (const corner_seen& c : corners)
            if (c.x == x && c.z == z)
                return c.occlusion;
        ADD_FAILURE() << "no corner at " << x << "," << z;
        return 255;
    }
};

top_face top_face_of(const chunked_voxel_grid& grid, const world_coord& cell, const std::string& texture,
                     bool copied) {
    const chunk_coord chunk = from_world_coord(cell).first;
    const chunk_mesh mesh = copied ? build_chunk_mesh(copied_neighbourhood(grid, chunk).view(), true)
                                   : build_chunk_mesh(chunk_neighbourhood(grid, chunk), true);
    const world_coord origin = to_world_coord(chunk);
    top_face found;
    const std::vector<mesh_corner>& corners = mesh.faces_by_texture.at(sides_texture_of(texture)).corners;
    for (std::size_t face = 0; face < corners.size(); face += chunk_mesh::vertices_per_face) {
        if (corners[face].face != 4)
            continue;
        found.split_1_3 = corners[face].split_1_3 != 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const mesh_corner& c = corners[face + i];
            EXPECT_EQ(origin.y + c.y, cell.y) << "a top face lies at its cell's y";
            EXPECT_EQ(c.split_1_3, corners[face].split_1_3) << "one split for the whole face";
            found.corners.push_back({origin.x + c.x, origin.z + c.z, c.occlusion});
        }
    }
    return found;
}

// A lone red cube in the top corner cell (15, 31, 15) of chunk (0, 1, 0): cubes in the layer above
// (y = 32, chunks y = 2) shade its top face's corners, whichever chunk they lie in: the face neighbour
// above, an edge neighbour or the corner neighbour. Built from the world in place and from a copy, as a
// worker builds it.
TEST(corner_light, the_top_face_of_a_cube_is_shaded_from_every_chunk_around_it) {
    const world_coord cube(15, 31, 15);
    const struct {
        const char* name;
        std::vector<world_coord> above;
        // Occlusion of the corners at (x, z) = (15, 15), (16, 15), (16, 16), (15, 16).
        std::array<std::uint8_t, 4> occlusion;
        bool split_1_3; // the mesh's corners 0 to 3 are (15, 15), (15, 16), (16, 16), (16, 15)
    } cases[] = {
        {"open", {}, {0, 0, 0, 0}, false},
        {"across_the_face_above", {{14, 32, 14}}, {1, 0, 0, 0}, true},
        {"across_the_plus_x_plus_y_edge", {{16, 32, 15}}, {0, 1, 1, 0}, false},
        {"across_the_corner", {{16, 32, 16}}, {0, 0, 1, 0}, true},
        {"a_closed_angle_across_two_edges", {{16, 32, 15}, {15, 32, 16}}, {0, 1, 3, 1}, true},
        {"a_closed_angle_and_the_corner", {{16, 32, 15}, {15, 32, 16}, {16, 32, 16}}, {0, 1, 3, 1}, true},
    };
    for (const bool copied : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (copied ? " copied" : " in place"));
            chunked_voxel_grid grid;
            // Every chunk around exists, so a missing one is never what makes a corner open.
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dz = -1; dz <= 1; ++dz)
                        grid.chunk_at(chunk_coord(dx, 1 + dy, dz));
            grid.set(cube, red_cube);
            for (const world_coord& cell : c.above)
                grid.set(cell, green_cube);
            const top_face top = top_face_of(grid, cube, "red_cube", copied);
            ASSERT_EQ(top.corners.size(), 4u);
            EXPECT_EQ(top.occlusion_at(15, 15), c.occlusion[0]);
            EXPECT_EQ(top.occlusion_at(16, 15), c.occlusion[1]);
            EXPECT_EQ(top.occlusion_at(16, 16), c.occlusion[2]);
            EXPECT_EQ(top.occlusion_at(15, 16), c.occlusion[3]);
            EXPECT_EQ(top.split_1_3, c.split_1_3);
        }
    }
}

// A cube whose top corners are shaded unevenly is split so that the darker corner does not end the
// diagonal; the mesh's corner order and positions stay as the plain frame draws them.
TEST(corner_light, a_dark_corner_on_the_drawn_diagonal_flips_the_split) {
    chunked_voxel_grid grid;
    grid.set(world_coord(5, 20, 5), red_cube);
    // Above corner (5, 5) of the top face, which is corner 0 in the cube mesh's order.
    grid.set(world_coord(4, 21, 4), green_cube);
    const chunk_mesh mesh = build_chunk_mesh(chunk_neighbourhood(grid, chunk_coord(0, 1, 0)), true);
    const std::vector<mesh_corner>& corners = mesh.faces_by_texture.at(sides_texture_of("red_cube")).corners;
    int tops = 0;
    for (std::size_t face = 0; face < corners.size(); face += chunk_mesh::vertices_per_face) {
        if (corners[face].face != 4)
            continue;
        ++tops;
        EXPECT_EQ(corners[face].x, 5);
        EXPECT_EQ(corners[face].z, 5);
        EXPECT_EQ(corners[face].occlusion, 1);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(corners[face + i].split_1_3, 1);
    }
    EXPECT_EQ(tops, 1);
}

// The rim a mesh is shaded from holds the cells across the chunk's edges and corners, and only those.
TEST(corner_light, the_rim_holds_the_cells_across_edges_and_corners) {
    chunked_voxel_grid grid;
    const chunk_coord centre(0, 1, 0);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz)
                grid.chunk_at(chunk_coord(dx, 1 + dy, dz));
    const neighbour_rim before(grid, centre);
    grid.set(world_coord(16, 21, 5), green_cube); // across the +x face: not in the rim
    EXPECT_EQ(neighbour_rim(grid, centre), before);
    grid.set(world_coord(16, 32, 5), green_cube); // across the +x +y edge, at z = 5
    const neighbour_rim edge(grid, centre);
    EXPECT_NE(edge, before);
    EXPECT_TRUE(edge.holds_cube(16, 16, 5));
    EXPECT_FALSE(edge.holds_cube(16, 16, 6));
    grid.set(world_coord(-1, 15, -1), green_cube); // across the -x -y -z corner
    const neighbour_rim corner(grid, centre);
    EXPECT_TRUE(corner.holds_cube(-1, -1, -1));
    EXPECT_FALSE(edge.holds_cube(-1, -1, -1));
}

} // namespace
