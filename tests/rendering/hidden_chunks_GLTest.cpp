// Leaving out the chunks that no line of sight reaches through the land's openings draws exactly the
// frame that drawing every chunk in view draws, pixel for pixel: in both lands and both looks, from the
// surface, chunk borders and inside the ground; in the natural land inside a cave, under water, and
// at both ends of a shaft dug from the surface into a cave; and in the classic land behind a wall that
// hides the chunks beyond it until a hole is opened in it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "land_frame_test.hpp"

namespace {

using voxel_grid::world_coord;

const voxel_grid::cube_template stone("stone");
const voxel_grid::cube_template air;

class hidden_chunks_GLTest : public land_frames::land_frame_test {
protected:
    bool opaque(int x, int y, int z) { return voxel_grid::kind_of(app.world.get(world_coord(x, y, z)).kind).opaque; }
    bool kind_is(int x, int y, int z, const char* name) {
        return voxel_grid::kind_of(app.world.get(world_coord(x, y, z)).kind).name == name;
    }

    // The highest opaque or water cell of the column at or below y.
    int surface(int x, int z, int y = 160) {
        while (y > -60 && !opaque(x, y, z) && !kind_is(x, y, z, "water"))
            --y;
        return y;
    }

    std::vector<std::uint8_t> draw(bool leave_out) {
        app.batched_frame.leave_out_hidden_chunks(leave_out);
        return frame();
    }

    struct compared {
        std::size_t chunks_all = 0, chunks_walked = 0, chunks_reached_drawn = 0;
    };

    // Draws from the eye looking each way with and without leaving out hidden chunks: the same pixels.
    compared expect_same_frames(const glm::vec3& eye, const std::vector<glm::vec3>& directions) {
        compared seen;
        for (const glm::vec3& direction : directions) {
            SCOPED_TRACE(view_named(eye, direction));
            look_from(eye, direction);
            draw(true); // the meshes of the range around the eye
            const std::vector<std::uint8_t> every_chunk = draw(false);
            seen.chunks_all += app.batched_frame.last_frame().chunks_drawn;
            const std::vector<std::uint8_t> reached = draw(true);
            seen.chunks_reached_drawn += app.batched_frame.last_frame().chunks_drawn;
            seen.chunks_walked += app.batched_frame.last_frame().chunks_walked;
            EXPECT_EQ(pixels_differing(every_chunk, reached), 0u);
        }
        return seen;
    }

    const std::vector<glm::vec3> around = {{1, 0, 0},   {-0.3f, -0.6f, 0.7f}, {0.2f, 0.9f, -0.3f},
                                           {-0.7f, -0.2f, -0.6f}, {0.05f, -1.0f, 0.03f}, {0, 0, -1}};
};

TEST_P(hidden_chunks_GLTest, leaving_out_hidden_chunks_changes_no_pixel) {
    app.player.position = glm::vec3(8.5f, 60.0f, 8.5f);
    const auto ground = static_cast<float>(surface(8, 8));
    // The lowest chunk border (a plane y = 16 c - 1) above the ground at the origin.
    const float border = std::ceil((static_cast<float>(surface(0, 0)) + 2.0f + 1.0f) / 16.0f) * 16.0f - 1.0f;
    std::size_t left_out = 0, walked = 0;
    for (const glm::vec3& eye : {glm::vec3(8.5f, ground + 1.7f, 8.5f), glm::vec3(16.0f, ground + 2.0f, 32.0f),
                                 glm::vec3(0.0f, border, 0.0f), glm::vec3(-16.0f, ground + 9.0f, 7.25f)}) {
        const compared seen = expect_same_frames(eye, around);
        walked += seen.chunks_walked;
        left_out += seen.chunks_all - seen.chunks_reached_drawn;
    }
    EXPECT_GT(walked, 0u);
    if (GetParam().ground.kind == voxel_grid::land_kind::natural) {
        EXPECT_GT(left_out, 0u);
    }
    // Inside the ground the frame draws everything, since the faces it hides are left out.
    const glm::vec3 under(5.3f, ground - 3.4f, 9.1f);
    const world_coord under_cell = world_coord::fromGlmVec3(under);
    const compared buried = expect_same_frames(under, around);
    if (opaque(under_cell.x, under_cell.y, under_cell.z)) {
        EXPECT_EQ(buried.chunks_walked, 0u);
        EXPECT_EQ(buried.chunks_all, buried.chunks_reached_drawn);
    }
}

// The natural land's caves, found around the spawn of its seed 1, and a pool dug at the spawn.
TEST_P(hidden_chunks_GLTest, in_caves_under_water_and_through_a_shaft_dug_into_a_cave) {
    if (GetParam().ground.kind != voxel_grid::land_kind::natural)
        GTEST_SKIP() << "the classic land has no caves or water";
    app.player.position = glm::vec3(8.5f, 60.0f, 8.5f);
    std::optional<world_coord> cave;
    int cave_surface = 0;
    // Outward from the spawn, ring by ring.
    for (int ring = 0; ring < 48 && !cave; ++ring)
        for (int step = 0; step < 8 * std::max(ring, 1) && !cave; ++step) {
            const int side = 2 * ring, along = step % std::max(side, 1), which = step / std::max(side, 1);
            const int x = 4 * (which == 0 ? -ring + along : which == 1 ? ring : which == 2 ? ring - along : -ring);
            const int z = 4 * (which == 0 ? -ring : which == 1 ? -ring + along : which == 2 ? ring : ring - along);
            const int top = surface(x, z);
            if (kind_is(x, top, z, "water"))
                continue;
            // An open cell with solid ground above it, and room to stand in.
            for (int y = top - 6; y > top - 40; --y)
                if (!opaque(x, y, z) && !opaque(x, y - 1, z) && opaque(x, y + 1, z) && opaque(x, top - 3, z)) {
                    cave = world_coord(x, y, z);
                    cave_surface = top;
                    break;
                }
        }
    ASSERT_TRUE(cave) << "no cave near the spawn";
    // The spawn's hill is far from the sea: a pool dug into it, four cells deep.
    const int pool_top = surface(5, 5);
    const voxel_grid::cube_template water("water", true);
    for (int x = 1; x <= 9; ++x)
        for (int z = 1; z <= 9; ++z)
            for (int y = pool_top - 3; y <= pool_top; ++y)
                app.world.set(world_coord(x, y, z), water);
    const auto centre = [](const world_coord& cell) { return voxel_grid::cell_centre(cell); };
    const compared in_cave = expect_same_frames(centre(*cave), around);
    EXPECT_GT(in_cave.chunks_walked, 0u);
    EXPECT_LT(in_cave.chunks_reached_drawn, in_cave.chunks_all);
    EXPECT_GT(expect_same_frames(centre(world_coord(5, pool_top - 1, 5)), around).chunks_walked, 0u);

    for (int y = cave->y + 1; y <= cave_surface; ++y)
        app.world.set(world_coord(cave->x, y, cave->z), air);
    const glm::vec3 above(cave->x + 0.5f, cave_surface + 1.7f, cave->z + 0.5f);
    expect_same_frames(above, {{0.05f, -1.0f, 0.03f}, {0.3f, -1.0f, 0.0f}, {0.0f, -1.0f, -0.3f}});
    expect_same_frames(centre(*cave), {{0.03f, 1.0f, 0.05f}, {-0.2f, 1.0f, 0.1f}});
}

// A wall across the chunk beyond the eye's hides the chunks straight behind it, and they are drawn
// again as soon as a hole in it opens a way: a chunk's openings follow its edits.
TEST_P(hidden_chunks_GLTest, a_hole_in_a_wall_opens_the_way_to_the_chunks_behind_it) {
    if (GetParam().ground.kind != voxel_grid::land_kind::classic)
        GTEST_SKIP() << "the classic land's flat ground leaves the chunks behind the wall open";
    app.player.position = glm::vec3(8.5f, 10.0f, 8.5f);
    // Where the classic land has no cube there, the eye stands as high as on its lowest ground.
    const int ground = std::max(surface(8, 8, 14), 0);
    const glm::vec3 eye(8.5f, static_cast<float>(ground) + 2.0f, 8.5f);
    ASSERT_LE(ground + 3, 14) << "the eye must stand in chunk (0, 0, 0) with room above it";
    // Chunk (1, 0, 0)'s cells next to the eye's chunk, all 16 x 16 of them.
    for (int y = 0; y < voxel_grid::chunk_size; ++y)
        for (int z = 0; z < voxel_grid::chunk_size; ++z)
            app.world.set(world_coord(16, y, z), stone);
    // A pillar in chunk (2, 0, 0), straight ahead through the hole to come.
    for (int y = 0; y < 15; ++y)
        app.world.set(world_coord(40, y, 8), stone);
    const compared walled = expect_same_frames(eye, {{1, 0, 0}, {1, -0.1f, 0.1f}});
    EXPECT_LT(walled.chunks_reached_drawn, walled.chunks_all);

    const int eye_cell = world_coord::fromGlmVec3(eye).y;
    for (int y = eye_cell - 1; y <= eye_cell + 1; ++y)
        for (int z = 7; z <= 9; ++z)
            app.world.set(world_coord(16, y, z), air);
    const compared holed = expect_same_frames(eye, {{1, 0, 0}, {1, -0.1f, 0.1f}});
    EXPECT_GT(holed.chunks_reached_drawn, walled.chunks_reached_drawn);
}

INSTANTIATE_TEST_SUITE_P(lands_and_looks, hidden_chunks_GLTest, testing::ValuesIn(land_frames::every_land_and_look),
                         land_frames::name_of);

} // namespace
