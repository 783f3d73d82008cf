// The batched frame against the per-cube reference frame on the real game: the same scenes drawn both
// ways must give the same pixels, and the batched frame must upload only what changed, skip chunks out
// of view and free the buffers of chunks out of range.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../game/app_scene.hpp"
#include "world/fixed_step.hpp"

namespace {

using voxel_grid::chunk_coord;
using voxel_grid::world_coord;
using frame_path = application::frame_path;

struct frame_difference {
    std::size_t pixels = 0; // pixels that differ in any channel
    int largest = 0;        // largest difference of one channel
};

class frame_paths_GLTest : public ::testing::Test {
protected:
    app_test::running_game game;
    application& app = game.app;

    // Puts the player high above (x, z) and lets it fall until it has stood still for a few steps (on
    // a column without cubes it rests at height 0 while its ground flag flickers); the camera goes to
    // the eye.
    void land_at(float x, float z) {
        app.player.position = glm::vec3(x, 40.0f, z);
        app.player.grounded = false;
        app.player.velocity = glm::vec3(0.0f);
        int still = 0;
        for (int step = 0; step < 2000 && still < 3; ++step) {
            const glm::vec3 before = app.player.position;
            app.player.update(physics_step);
            still = app.player.position == before ? still + 1 : 0;
        }
        ASSERT_EQ(still, 3);
        app.cam.pos = app.player.eye_point();
    }

    void look(const glm::vec3& dir) {
        app.cam.dir = glm::normalize(dir);
        app.player.view_vector = app.cam.dir;
    }

    std::vector<std::uint8_t> draw(frame_path path) {
        app.frame = path;
        app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
        std::vector<std::uint8_t> pixels(800 * 600 * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    static std::size_t not_clear(const std::vector<std::uint8_t>& pixels) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            count += !(pixels[i] == 255 && pixels[i + 1] == 255 && pixels[i + 2] == 255);
        return count;
    }

    // Draws the current scene both ways and compares.
    frame_difference compare() { return compare_with(draw(frame_path::batched)); }

    // Compares a batched frame drawn before with the reference frame of the same scene.
    frame_difference compare_with(const std::vector<std::uint8_t>& batched) {
        const auto reference = draw(frame_path::each_cube);
        frame_difference diff;
        for (std::size_t i = 0; i < reference.size(); i += 4) {
            int pixel = 0;
            for (int c = 0; c < 3; ++c)
                pixel = std::max(pixel, std::abs(int{reference[i + c]} - int{batched[i + c]}));
            diff.pixels += pixel > 0;
            diff.largest = std::max(diff.largest, pixel);
        }
        last_not_clear = not_clear(reference);
        return diff;
    }

    std::size_t last_not_clear = 0;

    void expect_same(const frame_difference& diff) {
        EXPECT_LE(diff.largest, tolerated_channel_difference);
        EXPECT_LE(diff.pixels, tolerated_pixels);
    }

    // Draws streamed frames until every chunk in range has its mesh; fails after 20 s.
    void settle_streamed() {
        for (int frame = 0; frame < 2000; ++frame) {
            draw(frame_path::batched);
            if (app.batched_frame.last_frame().chunks_waiting == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << app.batched_frame.last_frame().chunks_waiting << " chunks still waiting";
    }

    // Tolerated: see below.
    static constexpr int tolerated_channel_difference = 2;
    static constexpr std::size_t tolerated_pixels = 4800;
};

// The two paths transform the same corners through differently rounded matrices (per cube
// projection * view * model, against per chunk projection * view * the chunk's offset), so interpolated
// texture coordinates, and rarely a pixel on an outline, may round the other way. Tolerated: no channel off
// by more than 2, and at most 1 % of the frame (4800 pixels) off at all.

TEST_F(frame_paths_GLTest, same_pixels_in_every_scene) {
    struct scene {
        std::string name;
        float x, z;
        glm::vec3 dir;
        std::string edit; // "", "break", "red", "green", "white", "roof"
        float pitch = 0;
    };
    const scene scenes[] = {
        {"spawn", 0.0f, 0.0f, {-10, 0, 15}, ""},
        {"spawn_looking_down_the_slope", 0.0f, 0.0f, {1, -0.4f, 0.3f}, ""},
        {"after_a_break", 0.0f, 0.0f, {0.3f, -0.8f, 0.5f}, "break"},
        {"after_placing_red", 0.0f, 0.0f, {0.3f, -0.8f, 0.5f}, "red"},
        {"after_placing_green", 0.0f, 0.0f, {-0.4f, -0.7f, 0.2f}, "green"},
        {"after_placing_white", 0.0f, 0.0f, {0.5f, -0.6f, -0.5f}, "white"},
        {"looking_straight_down", 5.5f, 3.5f, {0, 0, -1}, "", -90.0f},
        {"looking_up_at_the_sky", 5.5f, 3.5f, {0, 0, -1}, "", 60.0f},
        {"on_a_chunk_corner", 16.0f, 16.0f, {1, -0.3f, 1}, ""},
        {"on_a_chunk_corner_looking_back", 16.0f, 16.0f, {-1, -0.2f, -1}, ""},
        {"far_from_spawn_in_negative_chunks", -20.5f, -30.25f, {-0.2f, -0.6f, 1}, ""},
        // Only the undersides of the roof's cubes face the eye. Last: the roof stays.
        {"looking_up_at_a_roof", 5.5f, 3.5f, {0, 0, -1}, "roof", 60.0f},
    };
    for (const scene& s : scenes) {
        SCOPED_TRACE(s.name);
        land_at(s.x, s.z);
        look(s.dir);
        if (s.pitch != 0)
            app.cam.rotatePitch(s.pitch);
        if (s.edit == "break") {
            break_block(app);
        } else if (s.edit == "roof") {
            // 17 by 17 cubes, three cells above the eye, across a chunk border.
            const world_coord eye = world_coord::fromGlmVec3(app.cam.pos);
            for (int x = -8; x <= 8; ++x)
                for (int z = -8; z <= 8; ++z)
                    app.world.set(world_coord(eye.x + x, eye.y + 3, eye.z + z), app.red_cube_template);
        } else if (!s.edit.empty()) {
            app.cube_creation_template = voxel_grid::cube_template(s.edit + "_cube");
            place_block(app);
        }
        const frame_difference diff = compare();
        std::cout << "[ scene    ] " << s.name << ": " << last_not_clear << " pixels drawn, " << diff.pixels
                  << " differ, largest channel difference " << diff.largest << "\n";
        expect_same(diff);
        if (s.name != "looking_up_at_the_sky") {
            EXPECT_GT(last_not_clear, 800u * 600u / 20) << "the scene must show terrain to mean anything";
        }
    }
}

TEST_F(frame_paths_GLTest, an_unchanged_frame_uploads_nothing_and_an_edit_rebuilds_only_its_neighbourhood) {
    land_at(0.0f, 0.0f);
    look({0.3f, -0.8f, 0.5f});
    draw(frame_path::batched);
    const chunk_renderer& renderer = app.batched_frame;
    EXPECT_EQ(renderer.last_frame().chunks_in_range, 125u);
    EXPECT_EQ(renderer.last_frame().chunks_rebuilt, 125u);
    const std::size_t uploads = renderer.uploads();

    draw(frame_path::batched);
    EXPECT_EQ(renderer.last_frame().chunks_rebuilt, 0u);
    EXPECT_EQ(renderer.uploads(), uploads);

    // An edit rebuilds its chunk, and the face neighbours that have a cell beside the edited one.
    const struct {
        const char* name;
        world_coord cell;
        std::size_t rebuilt;
    } edits[] = {
        {"inside_the_chunk", {5, 9, 5}, 1},
        {"on_the_plus_x_border", {15, 5, 5}, 2},
        {"on_the_minus_z_border_of_a_negative_chunk", {-5, 5, -16}, 2},
        {"on_a_corner", {15, 0, 0}, 4}, // +x, below, -z
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        app.world.set(edit.cell, app.red_cube_template);
        draw(frame_path::batched);
        EXPECT_EQ(renderer.last_frame().chunks_rebuilt, edit.rebuilt);
        draw(frame_path::batched);
        EXPECT_EQ(renderer.last_frame().chunks_rebuilt, 0u);
    }
}

// Handed every face, a frame draws each texture of a chunk in one call; leaving out the faces that look
// away it draws no more calls, each of up to three runs of faces.
TEST_F(frame_paths_GLTest, one_draw_call_per_texture_of_each_chunk_in_view) {
    land_at(0.0f, 0.0f);
    look({-10, 0, 15});
    app.batched_frame.leave_out_faces_looking_away(false);
    draw(frame_path::batched);
    const auto& stats = app.batched_frame.last_frame();
    EXPECT_GT(stats.chunks_drawn, 0u);
    EXPECT_LT(stats.chunks_drawn, stats.chunks_in_range); // chunks behind the camera are skipped
    EXPECT_EQ(stats.draw_calls, stats.chunks_drawn);      // the terrain is white only

    app.world.set(world_coord(0, 9, 4), app.red_cube_template);
    app.world.set(world_coord(1, 9, 4), app.green_cube_template);
    draw(frame_path::batched);
    EXPECT_EQ(app.batched_frame.last_frame().draw_calls, stats.chunks_drawn + 2);

    app.batched_frame.leave_out_faces_looking_away(true);
    draw(frame_path::batched);
    EXPECT_LE(stats.draw_calls, stats.chunks_drawn + 2);
    EXPECT_GE(stats.face_runs, stats.draw_calls);
    EXPECT_LE(stats.face_runs, 3 * stats.draw_calls);
}

TEST_F(frame_paths_GLTest, buffers_of_chunks_out_of_range_are_freed) {
    land_at(0.0f, 0.0f);
    draw(frame_path::batched);
    EXPECT_EQ(app.batched_frame.chunks_held(), 125u);
    // Three chunks along x: the 25 chunks of each of the three oldest x layers leave the range.
    app.player.position.x += 48.0f;
    draw(frame_path::batched);
    EXPECT_EQ(app.batched_frame.chunks_held(), 125u);
    EXPECT_EQ(app.batched_frame.last_frame().chunks_rebuilt, 75u + 25u); // the new layers, and the old edge
}

// A chunk whose only cubes are its lowest row, or its highest row, just inside the top or the bottom
// edge of the view: a cell's y names its upper face, so the row's cubes reach one cell below the
// chunk's origin, or stop one cell short of its top. Culling with a box one cell short at either end
// would drop the row.
TEST_F(frame_paths_GLTest, a_chunk_seen_only_by_its_lowest_or_highest_row_is_drawn) {
    const struct {
        const char* name;
        int row;          // in the chunk
        bool at_top_edge; // of the view; else at the bottom edge
        int chunk_z;
    } cases[] = {{"lowest_row_at_the_top_edge", 0, true, 0},
                 {"highest_row_at_the_bottom_edge", 15, false, 1}};
    app.player.position = glm::vec3(8.0f, 40.0f, 8.0f); // centre chunk (0, 2, 0)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Chunk (1, 2, chunk_z): cells x 16..31, y 32..47.
        const int y = 32 + c.row;
        const int z0 = 16 * c.chunk_z;
        for (int x = 16; x < 32; ++x)
            for (int z = z0; z < z0 + 16; ++z)
                app.world.set(world_coord(x, y, z), app.red_cube_template);

        // Looking along +x from x = 0, level: the edge of the view meets the far end of the row (x = 32)
        // half a cell inside the row's cubes, which span y - 1 to y.
        const float slope = std::tan(glm::radians(app.cam.fov / 2.0f));
        const float crossing = static_cast<float>(y) - 0.5f;
        app.cam.dir = glm::vec3(1.0f, 0.0f, 0.0f);
        app.cam.pos = glm::vec3(0.0f, c.at_top_edge ? crossing - 32.0f * slope : crossing + 32.0f * slope,
                                static_cast<float>(z0) + 8.0f);

        // Red pixels in the 30 rows at the edge (rows count up from the bottom of the window).
        const auto red_at_edge = [&c](const std::vector<std::uint8_t>& pixels) {
            std::size_t red = 0;
            for (int row = 0; row < 30; ++row)
                for (int x = 0; x < 800; ++x) {
                    const std::size_t i =
                        4 * (static_cast<std::size_t>(c.at_top_edge ? 599 - row : row) * 800 + x);
                    red += pixels[i] > 100 && pixels[i + 1] < 80 && pixels[i + 2] < 80;
                }
            return red;
        };
        const std::size_t reference = red_at_edge(draw(frame_path::each_cube));
        EXPECT_GT(reference, 800u) << "the row must show at the edge to mean anything";
        // The paths round the corners differently (see the first test), so a pixel on the row's outline may
        // go either way; a row that is culled loses them all.
        EXPECT_NEAR(static_cast<double>(red_at_edge(draw(frame_path::batched))),
                    static_cast<double>(reference), 0.01 * static_cast<double>(reference));
    }
}

// With worker threads, the settled picture is the one the reference frame draws, at the default view
// and at a longer one.
TEST_F(frame_paths_GLTest, the_streamed_frame_settles_to_the_same_pixels) {
    app.batched_frame.use_worker_threads(2);
    const struct {
        const char* name;
        float x, z;
        glm::vec3 dir;
        int view_distance;
    } scenes[] = {
        {"spawn", 0.0f, 0.0f, {-10, 0, 15}, 2},
        {"negative_chunks_looking_down", -20.5f, -30.25f, {-0.2f, -0.6f, 1}, 2},
        {"view_distance_4", 40.5f, 8.5f, {1, -0.1f, 0.4f}, 4},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.name);
        app.drawn_range = voxel_grid::view_range::for_view_distance(s.view_distance);
        land_at(s.x, s.z);
        look(s.dir);
        settle_streamed();
        const frame_difference diff = compare();
        std::cout << "[ scene    ] streamed " << s.name << ": " << last_not_clear << " pixels drawn, "
                  << diff.pixels << " differ\n";
        expect_same(diff);
        EXPECT_GT(last_not_clear, 800u * 600u / 20);
    }
}

// An edit shows in the very frame that follows it, also where it opens a face of the chunk next door:
// breaking the cube in front of one across a chunk border uncovers that cube's face, which only the
// neighbour's mesh holds.
TEST_F(frame_paths_GLTest, an_edit_on_a_chunk_border_shows_in_the_next_streamed_frame) {
    app.batched_frame.use_worker_threads(2);
    land_at(8.5f, 8.5f);
    // Along the border between chunks x = 0 and x = 1, and between z = -1 and z = 0.
    const struct {
        const char* name;
        world_coord front, behind; // front is broken; behind lies across the border
        glm::vec3 eye;
    } cases[] = {
        {"across_x", {15, 13, 8}, {16, 13, 8}, {11.5f, 13.2f, 8.5f}},
        {"across_z", {8, 13, 0}, {8, 13, -1}, {8.5f, 13.2f, 4.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.world.set(c.behind, app.green_cube_template);
        app.world.set(c.front, app.red_cube_template);
        app.cam.pos = c.eye;
        app.cam.dir = glm::normalize(voxel_grid::cell_centre(c.front) - c.eye);
        settle_streamed();
        app.world.set(c.front, voxel_grid::cube_template());
        const auto batched = draw(frame_path::batched);
        EXPECT_EQ(app.batched_frame.last_frame().chunks_rebuilt, 2u);
        const frame_difference diff = compare_with(batched);
        expect_same(diff);
        // The uncovered face fills the middle of the view.
        const std::size_t centre = 4 * (300 * 800 + 400);
        EXPECT_GT(batched[centre + 1], 100) << "green expected at the centre";
        EXPECT_LT(batched[centre], 80);
    }
}

} // namespace
