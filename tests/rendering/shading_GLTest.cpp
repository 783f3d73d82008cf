// The shaded frame on the real game, read back: faces lit by the way they look, corners darkened by
// the cubes beside them (and an edit across a chunk's edge or corner showing in the next frame), land
// fading into the sky's horizon colour at the edge of the view, and mipmapped textures.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "application.hpp"
#include "rendering/cube_scene.hpp"
#include "rendering/shaded_frame.hpp"
#include "rendering/texture_table.hpp"

namespace {

using voxel_grid::world_coord;

class shading_GLTest : public ::testing::Test {
protected:
    application app;
    texture_table textures = load_cube_textures(frame_look::shaded);
    cube_scene scene;

    shading_GLTest() {
        app.follow_framebuffer_size();
        app.frame = application::frame_path::batched;
        app.batched_frame.set_look(frame_look::shaded);
        // Up in the air, clear of the terrain: the player's chunk is (0, 2, 0).
        app.player.position = glm::vec3(8.5f, 40.0f, 8.5f);
    }

    void look_from(const glm::vec3& eye, const glm::vec3& at) {
        app.cam.pos = eye;
        app.cam.dir = glm::normalize(at - eye);
    }

    void draw() {
        app.render(scene.cubeShader, scene.cubeVao, textures);
        glReadBuffer(GL_BACK);
    }

    // Draws until every chunk in range has its mesh (worker threads take a while); fails after 20 s.
    void settle() {
        for (int frame = 0; frame < 2000; ++frame) {
            draw();
            if (app.batched_frame.last_frame().chunks_waiting == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "chunks still waiting";
    }

    // Where a point of the world lands in the window, in pixels from the lower left.
    glm::ivec2 pixel_of(const glm::vec3& point) const {
        const glm::vec4 clip = app.cam.projectionMatrix() * app.cam.viewMatrix() * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {static_cast<int>((ndc.x * 0.5f + 0.5f) * 800.0f),
                static_cast<int>((ndc.y * 0.5f + 0.5f) * 600.0f)};
    }

    // The mean colour of the 5 by 5 pixels around where point lands, 0 to 255 a channel: the cube
    // texture is speckled.
    glm::vec3 colour_at(const glm::vec3& point) const {
        const glm::ivec2 at = pixel_of(point);
        std::array<std::uint8_t, 5 * 5 * 4> pixels{};
        glReadPixels(at.x - 2, at.y - 2, 5, 5, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glm::vec3 sum(0.0f);
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            sum += glm::vec3(pixels[i], pixels[i + 1], pixels[i + 2]);
        return sum / 25.0f;
    }

    static float brightness(const glm::vec3& colour) { return (colour.r + colour.g + colour.b) / 3.0f; }

    // The depth drawn where point lands: 1 where nothing but the sky is.
    float depth_at(const glm::vec3& point) const {
        const glm::ivec2 at = pixel_of(point);
        float depth = 0.0f;
        glReadPixels(at.x, at.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    }
};

// A lone white cube, each face seen from in front: the top is the brightest face, the bottom the
// darkest, the four sides lie between, the x faces at one level and the z faces at another.
TEST_F(shading_GLTest, faces_are_lit_by_the_way_they_look) {
    const world_coord cell(8, 40, 8); // spans x 8..9, y 39..40, z 8..9
    app.world.set(cell, app.white_cube_template);
    const glm::vec3 centre = voxel_grid::cell_centre(cell);
    const struct {
        const char* name;
        glm::vec3 normal;
    } faces[] = {{"top", {0, 1, 0}},      {"minus_x", {-1, 0, 0}}, {"plus_x", {1, 0, 0}},
                 {"minus_z", {0, 0, -1}}, {"plus_z", {0, 0, 1}},   {"bottom", {0, -1, 0}}};
    std::array<float, 6> seen{};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(faces[i].name);
        // From a point off the face's centre, so that no face is seen edge on.
        const glm::vec3 face_centre = centre + 0.5f * faces[i].normal;
        look_from(face_centre + 3.0f * faces[i].normal + glm::vec3(0.3f, 0.4f, 0.2f), face_centre);
        draw();
        ASSERT_LT(depth_at(face_centre), 1.0f) << "the face must be drawn to mean anything";
        seen[i] = brightness(colour_at(face_centre));
    }
    const float top = seen[0], bottom = seen[5];
    for (std::size_t side = 1; side <= 4; ++side) {
        SCOPED_TRACE(faces[side].name);
        EXPECT_GT(top, seen[side] + 10.0f);
        EXPECT_GT(seen[side], bottom + 10.0f);
    }
    EXPECT_NEAR(seen[1], seen[2], 3.0f) << "both x faces at one level";
    EXPECT_NEAR(seen[3], seen[4], 3.0f) << "both z faces at one level";
    EXPECT_GT(std::abs(seen[1] - seen[3]), 10.0f) << "x and z faces at different levels";
}

// A cube placed across a chunk's edge, or its corner, from a lone cube's top face darkens the one
// corner of that face next to it, in the very next frame, and leaves the rest of the face as it was:
// the chunk holding the face is neither the edited chunk nor a face neighbour of it. The samples by
// the face's other corners lie on the far side of the diagonal the darker corner turns the split to.
TEST_F(shading_GLTest, an_edit_across_a_chunk_edge_or_corner_shades_the_next_frame) {
    const struct {
        const char* name;
        world_coord face_cell; // its top face's far corner (x + 1, z + 1) is at a chunk's edge or corner
        world_coord edit;      // diagonal to that corner, in the layer above, in another chunk
        std::size_t worker_threads;
    } cases[] = {
        {"across_an_edge", {15, 40, 15}, {16, 41, 16}, 0},
        {"across_a_corner", {15, 47, 15}, {16, 48, 16}, 0},
        {"across_a_corner_streamed", {15, 47, 15}, {16, 48, 16}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.batched_frame.use_worker_threads(c.worker_threads);
        app.world.set(c.face_cell, app.white_cube_template);
        const float x = static_cast<float>(c.face_cell.x), y = static_cast<float>(c.face_cell.y),
                    z = static_cast<float>(c.face_cell.z);
        // Above and off the face towards its open corner, so the edit hides none of it.
        look_from(glm::vec3(x - 0.5f, y + 7.0f, z - 0.5f), glm::vec3(x + 0.5f, y, z + 0.5f));
        settle();
        // Near each corner of the top face: (x, z), (x, z + 1), (x + 1, z + 1), (x + 1, z).
        const std::array<glm::vec3, 4> near_corner = {
            glm::vec3(x + 0.15f, y, z + 0.15f), glm::vec3(x + 0.1f, y, z + 0.8f),
            glm::vec3(x + 0.85f, y, z + 0.85f), glm::vec3(x + 0.8f, y, z + 0.1f)};
        std::array<float, 4> before{};
        for (std::size_t i = 0; i < 4; ++i)
            before[i] = brightness(colour_at(near_corner[i]));

        app.world.set(c.edit, app.white_cube_template);
        draw();
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const float after = brightness(colour_at(near_corner[i]));
            if (i == 2)
                EXPECT_LT(after, before[i] - 15.0f) << "the corner by the new cube darkens";
            else
                EXPECT_NEAR(after, before[i], 1.0f);
        }
        app.world.set(c.edit, voxel_grid::cube_template());
        app.world.set(c.face_cell, voxel_grid::cube_template());
    }
}

// Land fades into the horizon's colour towards the edge of the view: a cube just inside the drawn
// range is drawn in the horizon's colour, one nearby in its own light.
TEST_F(shading_GLTest, land_at_the_edge_of_the_view_takes_the_horizon_colour) {
    app.drawn_range = voxel_grid::view_range::for_view_distance(8);
    const glm::vec3 eye(8.5f, 40.5f, 8.5f);
    const shaded_frame::fog_distances fog = shaded_frame::fog_for(8, voxel_grid::chunk_size);
    const struct {
        const char* name;
        float distance; // along x, from the eye to the face seen
        bool fogged;
    } cases[] = {{"near", 6.0f, false}, {"at_the_edge_of_the_view", fog.end - 0.5f, true}};
    const glm::vec3 horizon = 255.0f * shaded_frame::horizon_colour;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A 3 by 3 wall facing the eye, so the sample lies inside one face whatever the rounding.
        const int wall_x = static_cast<int>(eye.x + c.distance);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz)
                app.world.set(world_coord(wall_x, 41 + dy, 8 + dz), app.white_cube_template);
        const glm::vec3 face(static_cast<float>(wall_x), 40.5f, 8.5f);
        look_from(eye, face);
        draw();
        ASSERT_LT(depth_at(face), 1.0f) << "the wall must be drawn to mean anything";
        const glm::vec3 seen = colour_at(face);
        const float from_horizon = std::max(
            {std::abs(seen.r - horizon.r), std::abs(seen.g - horizon.g), std::abs(seen.b - horizon.b)});
        if (c.fogged)
            EXPECT_LE(from_horizon, 3.0f);
        else
            EXPECT_GT(from_horizon, 20.0f);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz)
                app.world.set(world_coord(wall_x, 41 + dy, 8 + dz), voxel_grid::cube_template());
    }
}

// Above the horizon the sky deepens; the plain frame's white clear colour is nowhere.
TEST_F(shading_GLTest, the_sky_shades_from_the_horizon_up) {
    look_from(glm::vec3(8.5f, 60.5f, 8.5f), glm::vec3(20.0f, 60.5f, 8.5f));
    app.cam.rotatePitch(20.0f);
    draw();
    std::array<std::uint8_t, 4> low{}, high{};
    glReadPixels(400, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, low.data());
    glReadPixels(400, 597, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, high.data());
    EXPECT_GT(int{low[0]}, int{high[0]} + 10) << "deeper above";
    EXPECT_LT(int{high[0]}, 255);
    EXPECT_NEAR(low[2], 255.0f * shaded_frame::horizon_colour.b, 25.0f);
}

// Wherever nothing but the sky is, its colour follows the curve from the horizon up (the horizon's
// colour at and below it, then towards the zenith's by the square root of the view's height) to within
// a level or two, across the window and not only down its middle: the sky is a mesh coloured at its
// corners, and a coarse or misplaced mesh, or one the face culling drops, shows here.
TEST_F(shading_GLTest, the_sky_follows_its_curve_across_the_window) {
    const struct {
        float pitch;
        float yaw;
    } views[] = {{20.0f, 0.0f}, {-10.0f, 37.0f}, {60.0f, 101.0f}};
    for (const auto& view : views) {
        SCOPED_TRACE(testing::Message() << "pitch " << view.pitch << " yaw " << view.yaw);
        look_from(glm::vec3(8.5f, 60.5f, 8.5f), glm::vec3(20.0f, 60.5f, 8.5f));
        app.cam.rotateYaw(view.yaw);
        app.cam.rotatePitch(view.pitch);
        draw();
        const glm::mat4 inverse = glm::inverse(app.cam.projectionMatrix() * app.cam.viewMatrix());
        int sky_pixels = 0;
        for (int x = 5; x < 800; x += 79)
            for (int y = 3; y < 600; y += 37) {
                float depth = 0.0f;
                glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
                if (depth < 1.0f)
                    continue;
                ++sky_pixels;
                const glm::vec2 ndc((x + 0.5f) / 400.0f - 1.0f, (y + 0.5f) / 300.0f - 1.0f);
                const glm::vec4 near_point = inverse * glm::vec4(ndc, -1.0f, 1.0f);
                const glm::vec4 far_point = inverse * glm::vec4(ndc, 1.0f, 1.0f);
                const glm::vec3 direction =
                    glm::normalize(glm::vec3(far_point) / far_point.w - glm::vec3(near_point) / near_point.w);
                const glm::vec3 expected =
                    255.0f * glm::mix(shaded_frame::horizon_colour, shaded_frame::zenith_colour,
                                      std::sqrt(std::max(direction.y, 0.0f)));
                std::array<std::uint8_t, 4> seen{};
                glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, seen.data());
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(seen[channel], expected[channel], 2.5f)
                        << "at " << x << ", " << y << " looking " << direction.y << " up";
            }
        EXPECT_GT(sky_pixels, 60) << "the view must show the sky to mean anything";
    }
}

// What mipmaps are for: a floor seen at a grazing angle, far off, as the eye glides forward by a tenth
// of a cell a frame. Sampled from level 0 alone its texels alias, so its pixels change much from frame
// to frame (shimmer); with the shaded frame's mipmaps they change far less.
TEST_F(shading_GLTest, far_ground_shimmers_far_less_with_mipmaps) {
    for (int x = 0; x <= 44; ++x)
        for (int z = -12; z <= 28; ++z)
            app.world.set(world_coord(x, 30, z), app.white_cube_template);
    const glm::vec3 eye(8.5f, 33.0f, 8.5f);
    look_from(eye, eye + glm::vec3(1.0f, -0.12f, 0.0f));
    settle();
    // The rows that show the floor from 12 to 28 cells ahead.
    const int near_row = pixel_of(glm::vec3(eye.x + 12.0f, 30.0f, eye.z)).y;
    const int far_row = pixel_of(glm::vec3(eye.x + 28.0f, 30.0f, eye.z)).y;
    ASSERT_GT(far_row - near_row, 20) << "the floor must fill rows to mean anything";
    const texture_table level_0 = load_cube_textures(frame_look::plain);
    const auto frame_to_frame_change = [&](const texture_table& table) {
        std::vector<std::uint8_t> last, now(static_cast<std::size_t>(800 * (far_row - near_row) * 4));
        double change = 0;
        for (int frame = 0; frame <= 10; ++frame) {
            look_from(eye + glm::vec3(0.1f * static_cast<float>(frame), 0.0f, 0.0f),
                      eye + glm::vec3(1.0f + 0.1f * static_cast<float>(frame), -0.12f, 0.0f));
            app.render(scene.cubeShader, scene.cubeVao, table);
            glReadBuffer(GL_BACK);
            glReadPixels(0, near_row, 800, far_row - near_row, GL_RGBA, GL_UNSIGNED_BYTE, now.data());
            if (!last.empty())
                for (std::size_t i = 0; i < now.size(); ++i)
                    if (i % 4 != 3)
                        change += std::abs(int{now[i]} - int{last[i]});
            last = now;
        }
        return change / (10.0 * 800 * (far_row - near_row) * 3); // levels a channel, per frame
    };
    const double mipmapped = frame_to_frame_change(textures), unfiltered = frame_to_frame_change(level_0);
    EXPECT_LT(mipmapped, 0.6 * unfiltered) << "mipmapped " << mipmapped << ", level 0 alone " << unfiltered;
}

// The shaded frame's textures are mipmapped and blended between levels; the plain frame's keep level
// 0 and linear filtering.
TEST_F(shading_GLTest, textures_for_the_shaded_frame_have_mipmaps) {
    const texture_table plain = load_cube_textures(frame_look::plain);
    const struct {
        const char* name;
        const texture_table& table;
        GLint min_filter;
        bool level_1;
    } cases[] = {{"shaded", textures, GL_NEAREST_MIPMAP_LINEAR, true}, {"plain", plain, GL_LINEAR, false}};
    for (const auto& c : cases) {
        for (std::size_t number = 0; number < c.table.by_number.size(); ++number) {
            const vorr::Texture2d& texture = c.table.by_number[number];
            SCOPED_TRACE(testing::Message() << c.name << " " << voxel_grid::texture_names[number]);
            texture.bind();
            GLint filter = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
            EXPECT_EQ(filter, c.min_filter);
            GLint level_0 = 0, level_1 = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &level_0);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level_1);
            EXPECT_GT(level_0, 1);
            EXPECT_EQ(level_1 > 0, c.level_1);
        }
    }
}

} // namespace
