#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "streaming/chunk_mesh.hpp"
#include "streaming/facing_groups.hpp"

using namespace voxel_grid;

namespace {

// The cube mesh's faces whose groups the ranges cover.
std::set<int> faces_drawn(const facing_groups& groups, const facing_ranges& drawn) {
    std::set<int> faces;
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (std::size_t r = 0; r < drawn.count; ++r)
            if (groups[i].face_count > 0 && groups[i].first_face >= drawn.ranges[r].first_face &&
                groups[i].first_face < drawn.ranges[r].first_face + drawn.ranges[r].face_count)
                faces.insert(facing_order[i]);
    return faces;
}

} // namespace

// Two cubes far apart in chunk (0, 0, 0): A spans x 2..3, y 4..5, z 2..3 (a cell's y names its upper
// face) and B x 12..13, y 9..10, z 12..13. A direction is drawn exactly while the eye is beyond the
// plane of the group's face nearest it, A's for the directions towards +, B's for those towards -; an
// eye in that plane sees it edge-on and leaves it out.
TEST(facing_groups, a_direction_is_drawn_only_from_beyond_its_nearest_plane) {
    chunked_voxel_grid grid;
    grid.set(world_coord(2, 5, 2), cube_template("red_cube"));
    grid.set(world_coord(12, 10, 12), cube_template("red_cube"));
    // The mesh is kept: the groups are a part of it.
    const chunk_mesh mesh = build_chunk_mesh(chunk_neighbourhood(grid, chunk_coord(0, 0, 0)));
    const facing_groups& groups = mesh.faces_by_texture.at(sides_texture_of("red_cube")).facing;
    constexpr int minus_x = 0, plus_z = 1, plus_x = 2, minus_z = 3, plus_y = 4, minus_y = 5;
    struct {
        std::string name;
        glm::vec3 eye; // from the chunk's origin
        std::set<int> drawn;
        std::size_t ranges;
    } const cases[] = {
        {"beyond_every_high_side", {20, 20, 20}, {plus_x, plus_y, plus_z}, 1},
        {"beyond_every_low_side", {-5, -5, -5}, {minus_x, minus_y, minus_z}, 1},
        {"between_the_cubes", {7, 7, 7}, {plus_x, plus_y, plus_z, minus_x, minus_y, minus_z}, 1},
        {"inside_a", {2.5f, 4.5f, 2.5f}, {minus_x, minus_y, minus_z}, 1},
        {"inside_b", {12.5f, 9.5f, 12.5f}, {plus_x, plus_y, plus_z}, 1},
        {"on_the_high_planes_of_a", {3, 5, 3}, {minus_x, minus_y, minus_z}, 1},
        {"on_the_low_planes_of_b", {12, 9, 12}, {plus_x, plus_y, plus_z}, 1},
        {"just_past_a_high_plane", {3.01f, 5, 12}, {plus_x, minus_x, minus_y, plus_z}, 2},
        {"on_the_chunks_border_planes", {0, 0, 16}, {minus_x, minus_y, plus_z}, 1},
        {"high_x_low_y_high_z", {20, -5, 20}, {plus_x, minus_y, plus_z}, 3},
        {"low_x_high_y_high_z", {-5, 20, 20}, {minus_x, plus_y, plus_z}, 1},
        {"high_x_high_y_low_z", {20, 20, -5}, {plus_x, plus_y, minus_z}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const facing_ranges drawn(groups, c.eye);
        EXPECT_EQ(faces_drawn(groups, drawn), c.drawn);
        EXPECT_EQ(drawn.count, c.ranges);
    }
}

// Empty groups neither break a run nor start one.
TEST(facing_groups, runs_join_across_empty_groups) {
    facing_groups groups{};
    groups[0] = {0, 4, 1};  // +x from x = 1
    groups[2] = {4, 3, 1};  // +z from z = 1
    groups[5] = {7, 2, 15}; // -z up to z = 15
    const facing_ranges drawn(groups, glm::vec3(8, 8, 8));
    ASSERT_EQ(drawn.count, 1u);
    EXPECT_EQ(drawn.ranges[0], (face_range{0, 9}));
}
