// The space query over the real world: which cells a box overlaps, when a box is free, and a player
// dropped onto generated terrain.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "coord.hpp"
#include "player_body.hpp"
#include "world/space_query.hpp"
#include "util/volumes.hpp"
#include "voxel_grid.hpp"
#include "zib/player.hpp"

namespace {

using namespace player_test;
using voxel_grid::chunked_voxel_grid;
using voxel_grid::cube_template;
using voxel_grid::world_coord;

util::AABB box_from_corners(glm::vec3 min, glm::vec3 max) {
    util::AABB box(0, 0, 0, 0, 0, 0);
    box.min = min;
    box.max = max;
    return box;
}

TEST(SpaceQuery, overlapped_cells_round_x_z_down_and_y_up) {
    struct Case {
        std::string name;
        glm::vec3 min, max;
        std::vector<world_coord> expected;
    };
    const std::vector<Case> cases = {
        {"body standing 0.05 above height 8",
         {0.1f, 8.05f, 0.1f},
         {0.9f, 9.77f, 0.9f},
         {{0, 9, 0}, {0, 10, 0}}},
        {"body 0.05 below height 8",
         {0.1f, 7.95f, 0.1f},
         {0.9f, 9.67f, 0.9f},
         {{0, 8, 0}, {0, 9, 0}, {0, 10, 0}}},
        {"max x exactly on a boundary reaches the next cell",
         {0.2f, 0.5f, 0.2f},
         {1.0f, 0.6f, 0.4f},
         {{0, 1, 0}, {1, 1, 0}}},
        {"min x exactly on a boundary stays in its cell",
         {1.0f, 0.5f, 0.2f},
         {1.5f, 0.6f, 0.4f},
         {{1, 1, 0}}},
        {"bottom exactly on a top face reaches the cell below",
         {0.2f, 2.0f, 0.2f},
         {0.4f, 2.5f, 0.4f},
         {{0, 2, 0}, {0, 3, 0}}},
        {"top exactly on a bottom face does not reach the cell above",
         {0.2f, 0.5f, 0.2f},
         {0.4f, 2.0f, 0.4f},
         {{0, 1, 0}, {0, 2, 0}}},
        {"negative coordinates, x outermost and z innermost",
         {-1.4f, -2.5f, -0.4f},
         {-0.6f, -1.2f, 0.4f},
         {{-2, -2, -1},
          {-2, -2, 0},
          {-2, -1, -1},
          {-2, -1, 0},
          {-1, -2, -1},
          {-1, -2, 0},
          {-1, -1, -1},
          {-1, -1, 0}}},
        {"a point", {3.5f, 4.5f, -5.5f}, {3.5f, 4.5f, -5.5f}, {{3, 5, -6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<world_coord> cells = voxel_grid::get_overlapping_coords(box_from_corners(c.min, c.max));
        ASSERT_EQ(cells.size(), c.expected.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_TRUE(cells[i] == c.expected[i])
                << i << ": (" << cells[i].x << ", " << cells[i].y << ", " << cells[i].z << ")";
        }
    }
}

// Above the terrain layer (cell heights 16 and up) the world is air, so placed cubes stand alone.
TEST(SpaceQuery, box_is_free_when_every_overlapped_cell_is_passable) {
    chunked_voxel_grid world;
    world.set(world_coord(0, 21, 0), cube_template("white_cube"));
    world.set(world_coord(-7, 21, -9), cube_template("red_cube"));
    // A cell set to air, the passable kind, is as free as air never set.
    world.set(world_coord(4, 21, 4), cube_template());
    struct Case {
        std::string name;
        glm::vec3 min, max;
        bool free;
    };
    const std::vector<Case> cases = {
        {"open air", {10.2f, 20.1f, 10.2f}, {11.8f, 22.9f, 11.8f}, true},
        {"inside the cube", {0.2f, 20.2f, 0.2f}, {0.8f, 20.8f, 0.8f}, false},
        {"reaching into the cube from the side", {-0.5f, 20.5f, 0.2f}, {0.1f, 20.8f, 0.8f}, false},
        {"resting exactly on its top face", {0.2f, 21.0f, 0.2f}, {0.8f, 22.72f, 0.8f}, false},
        {"0.05 above its top face", {0.2f, 21.05f, 0.2f}, {0.8f, 22.77f, 0.8f}, true},
        {"top exactly on its bottom face", {0.2f, 18.5f, 0.2f}, {0.8f, 20.0f, 0.8f}, true},
        {"max x exactly on its west face", {-0.8f, 20.2f, 0.2f}, {0.0f, 20.8f, 0.8f}, false},
        {"min x exactly on its east face", {1.0f, 20.2f, 0.2f}, {1.8f, 20.8f, 0.8f}, true},
        {"negative cube", {-6.6f, 20.2f, -8.9f}, {-6.1f, 21.9f, -8.1f}, false},
        {"beside the negative cube", {-6.0f, 20.2f, -8.9f}, {-5.2f, 21.9f, -8.1f}, true},
        {"a cell set to air", {4.2f, 20.2f, 4.2f}, {4.8f, 21.9f, 4.8f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voxel_grid::is_space_free(world, box_from_corners(c.min, c.max)), c.free);
    }
}

// A cube may be placed only in a cell the body's box does not reach: exactly the cells whose cube would
// make the body's space unfree. Checked for bodies in the middle of cells, with faces exactly on cell
// boundaries, at corners and at negative coordinates, against every cell around them.
TEST(SpaceQuery, a_body_reaches_exactly_the_cells_whose_cube_would_trap_it) {
    const struct {
        const char* name;
        glm::vec3 feet;
        int reached; // how many cells the body reaches
    } cases[] = {
        {"standing 0.05 above a top face", {0.5f, 29.05f, 0.5f}, 2},
        {"feet exactly on a top face", {0.5f, 29.0f, 0.5f}, 3},
        {"across a boundary in x", {1.0f, 29.05f, 0.5f}, 4},
        {"max x exactly on a boundary", {0.6f, 29.05f, 0.5f}, 4},
        {"min z exactly on a boundary", {0.5f, 29.05f, 0.4f}, 2},
        {"across a corner in x and z", {1.0f, 29.05f, 1.0f}, 8},
        {"negative, across a corner", {-3.0f, -6.95f, -8.0f}, 8},
        {"negative, max x and z exactly on boundaries", {-3.4f, -6.95f, -8.4f}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const util::AABB body = body_at(c.feet);
        const world_coord at = world_coord::fromGlmVec3(c.feet);
        chunked_voxel_grid world; // the chunks around both bodies hold only air
        int reached = 0;
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 4; ++dy)
                for (int dz = -2; dz <= 2; ++dz) {
                    const world_coord cell(at.x + dx, at.y + dy, at.z + dz);
                    world.set(cell, cube_template("white_cube"));
                    const bool reaches = voxel_grid::box_reaches_cell(body, cell);
                    EXPECT_EQ(reaches, !voxel_grid::is_space_free(world, body))
                        << "cell " << cell.x << ", " << cell.y << ", " << cell.z;
                    world.set(cell, cube_template());
                    reached += reaches;
                }
        EXPECT_EQ(reached, c.reached);
    }
}

// The column at x = 0, z = 0 holds three cubes, its top face at height 2. Nothing was generated in
// advance: the query reads the cells and so creates their chunk.
TEST(SpaceQuery, generated_terrain_is_solid) {
    chunked_voxel_grid world;
    const util::AABB small(0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.2f);
    EXPECT_FALSE(voxel_grid::is_space_free(world, small));
    EXPECT_TRUE(voxel_grid::is_space_free(world, util::AABB(0.5f, 2.5f, 0.5f, 0.2f, 0.2f, 0.2f)));
    EXPECT_FALSE(voxel_grid::is_space_free(world, util::AABB(0.5f, 2.05f, 0.5f, 0.2f, 0.2f, 0.2f)));
}

// Highest top face under the body's footprint, or 0 where the columns are empty.
float surface_under(const chunked_voxel_grid& world, const glm::vec3& feet) {
    const util::AABB box = body_at(feet);
    float surface = 0;
    for (int x = static_cast<int>(std::floor(box.min.x)); x <= static_cast<int>(std::floor(box.max.x)); ++x)
        for (int z = static_cast<int>(std::floor(box.min.z)); z <= static_cast<int>(std::floor(box.max.z));
             ++z)
            for (int y = 0; y < 8; ++y)
                if (!world.get(world_coord(x, y, z)).is_passable)
                    surface = std::max(surface, static_cast<float>(y));
    return surface;
}

// Dropped from height 50 as at start-up: the first step only finds air below, then the player falls,
// never overlapping a solid cell, stops less than one step's fall above the surface and settles there.
TEST(SpaceQueryPlayer, dropped_player_lands_on_generated_terrain) {
    const glm::vec3 starts[] = {{0, 50, 0}, {-37.3f, 50, 81.6f}, {150.5f, 50, -203.25f}, {-1000, 50, -1000}};
    for (const auto& start : starts) {
        SCOPED_TRACE(testing::Message() << start.x << ", " << start.z);
        chunked_voxel_grid world;
        zib::player p;
        p.is_space_free_query = [&world](const util::AABB& b) { return voxel_grid::is_space_free(world, b); };
        p.position = start;

        p.update(step);
        EXPECT_FALSE(p.grounded);
        EXPECT_EQ(p.position, start);

        float last_fall_speed = 0;
        int steps = 0;
        while (!p.grounded && steps < 200) {
            last_fall_speed = -p.velocity.y;
            p.update(step);
            ++steps;
            ASSERT_TRUE(voxel_grid::is_space_free(world, body_at(p.position))) << "step " << steps;
        }
        ASSERT_TRUE(p.grounded);
        EXPECT_EQ(p.position.x, start.x);
        EXPECT_EQ(p.position.z, start.z);
        const float surface = surface_under(world, p.position);
        EXPECT_GT(p.position.y, surface);
        EXPECT_LE(p.position.y, surface + last_fall_speed * step_s);

        // Landing stops the body at its last free height, which may be more than the ground test's
        // 0.1 above the surface; from there it drops again in short falls until it stands.
        for (int i = 0; i < 60; ++i) {
            p.update(step);
            ASSERT_TRUE(voxel_grid::is_space_free(world, body_at(p.position))) << "settling step " << i;
        }
        EXPECT_TRUE(p.grounded);
        EXPECT_GT(p.position.y, surface);
        EXPECT_LE(p.position.y, surface + 0.1f);
        const glm::vec3 rest = p.position;
        for (int i = 0; i < 10; ++i)
            p.update(step);
        EXPECT_TRUE(p.grounded);
        EXPECT_EQ(p.position, rest);
    }
}

// Wandering over the terrain, turning, walking and jumping: no step ever leaves the body inside a
// solid cell or below height 0.
TEST(SpaceQueryPlayer, wandering_over_terrain_never_enters_a_solid_cell) {
    chunked_voxel_grid world;
    zib::player p;
    p.is_space_free_query = [&world](const util::AABB& b) { return voxel_grid::is_space_free(world, b); };
    p.position = glm::vec3(0.3f, 50, -0.7f);
    const zib::player::direction keys[] = {zib::player::forward, zib::player::left, zib::player::forward,
                                           zib::player::right, zib::player::backward};
    for (int i = 0; i < 1500; ++i) {
        const float heading = 0.37f * static_cast<float>(i / 40);
        p.view_vector = glm::vec3(std::sin(heading), -0.2f, -std::cos(heading));
        p.move(keys[(i / 97) % 5]);
        if (i % 23 == 0)
            p.jump();
        p.update(step);
        ASSERT_TRUE(voxel_grid::is_space_free(world, body_at(p.position))) << "step " << i;
        ASSERT_GE(p.position.y, 0) << "step " << i;
    }
}

} // namespace
