// The batched frame against the per-cube reference frame on the real game: the same scenes drawn both
// ways must give the same pixels, and the batched frame must upload only what changed, skip chunks out
// of view and free the buffers of chunks out of range.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_scene.hpp"
#include "fixed_step.hpp"

namespace {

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
    frame_difference compare() {
        const auto reference = draw(frame_path::each_cube);
        const auto batched = draw(frame_path::batched);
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
};

// The two paths transform the same corners through differently rounded matrices (per cube
// projection * view * model, against projection * view on world positions), so interpolated texture
// coordinates, and rarely a pixel on an outline, may round the other way. Tolerated: no channel off by
// more than 2, and at most 1 % of the frame (4800 pixels) off at all.
constexpr int tolerated_channel_difference = 2;
constexpr std::size_t tolerated_pixels = 4800;

TEST_F(frame_paths_GLTest, same_pixels_in_every_scene) {
    struct scene {
        std::string name;
        float x, z;
        glm::vec3 dir;
        std::string edit; // "", "break", "red", "green", "white"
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
    };
    for (const scene& s : scenes) {
        SCOPED_TRACE(s.name);
        land_at(s.x, s.z);
        look(s.dir);
        if (s.pitch != 0)
            app.cam.rotatePitch(s.pitch);
        if (s.edit == "break") {
            break_block(app);
        } else if (!s.edit.empty()) {
            app.cube_creation_template = voxel_grid::cube_template(s.edit + "_cube");
            place_block(app);
        }
        const frame_difference diff = compare();
        std::cout << "[ scene    ] " << s.name << ": " << last_not_clear << " pixels drawn, " << diff.pixels
                  << " differ, largest channel difference " << diff.largest << "\n";
        EXPECT_LE(diff.largest, tolerated_channel_difference);
        EXPECT_LE(diff.pixels, tolerated_pixels);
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

    // An edit rebuilds its chunk and the six face neighbours, whose border faces look into it.
    app.world.set(world_coord(5, 9, 5), app.red_cube_template);
    draw(frame_path::batched);
    EXPECT_EQ(renderer.last_frame().chunks_rebuilt, 7u);
    draw(frame_path::batched);
    EXPECT_EQ(renderer.last_frame().chunks_rebuilt, 0u);
}

TEST_F(frame_paths_GLTest, one_draw_call_per_texture_of_each_chunk_in_view) {
    land_at(0.0f, 0.0f);
    look({-10, 0, 15});
    draw(frame_path::batched);
    const auto& stats = app.batched_frame.last_frame();
    EXPECT_GT(stats.chunks_drawn, 0u);
    EXPECT_LT(stats.chunks_drawn, stats.chunks_in_range); // chunks behind the camera are skipped
    EXPECT_EQ(stats.draw_calls, stats.chunks_drawn);      // the terrain is white only

    app.world.set(world_coord(0, 9, 4), app.red_cube_template);
    app.world.set(world_coord(1, 9, 4), app.green_cube_template);
    draw(frame_path::batched);
    EXPECT_EQ(app.batched_frame.last_frame().draw_calls, stats.chunks_drawn + 2);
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

} // namespace
