// Frame rendering read back from the window's framebuffer, and the GL calls one frame makes: two
// clears, one 36-index draw per renderable cube, a texture bind only when the name changes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app_scene.hpp"
#include "gl_call_log.hpp"
#include "x_input.hpp"
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace {

using voxel_grid::cube_template;
using voxel_grid::world_coord;
using rgb = std::array<int, 3>;

bool is_clear_colour(const rgb& c) {
    return c == rgb{255, 255, 255};
}
bool mostly(const rgb& c, int channel) {
    return c[channel] > c[(channel + 1) % 3] + 40 && c[channel] > c[(channel + 2) % 3] + 40;
}

class display_fixture : public ::testing::Test {
protected:
    app_test::running_game game;
    application& app = game.app;

    // High in the sky, where no terrain is within the five chunk layers drawn around the player.
    // The eye is then at (0.5, 101.72, 0.5), in cell (0, 102, 0), looking along +x.
    void stand_in_the_sky() {
        app.player.position = glm::vec3(0.5f, 100.0f, 0.5f);
        app.cam.dir = glm::vec3(1.0f, 0.0f, 0.0f);
    }

    // The presented frame as the X server holds it in the window, top row first, RGB. Read on GLFW's
    // own connection, so the swap's image is in place before the read.
    std::vector<rgb> presented() const {
        Display* display = glfwGetX11Display();
        const Window window = glfwGetX11Window(app.window.glfw_handle());
        XImage* image = XGetImage(display, window, 0, 0, 800, 600, AllPlanes, ZPixmap);
        std::vector<rgb> pixels;
        if (image == nullptr)
            return pixels;
        pixels.reserve(800 * 600);
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels.push_back({static_cast<int>((p & image->red_mask) >> 16),
                                  static_cast<int>((p & image->green_mask) >> 8),
                                  static_cast<int>(p & image->blue_mask)});
            }
        }
        XDestroyImage(image);
        return pixels;
    }
    // Mean colour of the 9x9 pixels around the centre of the presented frame.
    rgb centre() const {
        const auto pixels = presented();
        rgb sum{0, 0, 0};
        for (int y = 296; y < 305; ++y)
            for (int x = 396; x < 405; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += pixels.at(y * 800 + x)[c];
        for (int& s : sum)
            s /= 81;
        return sum;
    }
};

// Every frame path must give the same picture; each test runs on both.
class display_GLTest : public display_fixture, public ::testing::WithParamInterface<application::frame_path> {
protected:
    void SetUp() override { app.frame = GetParam(); }
};

// The reference frame's own promises: the GL calls it makes.
class each_cube_display_GLTest : public display_fixture {
protected:
    void SetUp() override { app.frame = application::frame_path::each_cube; }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(frame_paths, display_GLTest,
                         ::testing::Values(application::frame_path::each_cube,
                                           application::frame_path::batched),
                         [](const auto& info) {
                             return info.param == application::frame_path::each_cube ? "each_cube"
                                                                                     : "batched";
                         });

// What an application is made with: the range it draws, and whether chunks are streamed on worker
// threads (the first frame then leaves chunks waiting for their meshes) or all built in the frame.
TEST(application_settings_GLTest, the_range_and_the_worker_threads_are_those_it_was_made_with) {
    const struct {
        const char* name;
        application_settings settings;
        int drawn_view_distance;
        bool streamed;
    } cases[] = {
        {"default", {}, 2, false},
        {"view distance 4 on 2 threads", {4, 2}, 4, true},
        {"view distance 1 without threads", {1, 0}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app_test::running_game game(c.settings);
        game.app.frame = application::frame_path::batched;
        game.frame();
        const chunk_renderer::frame_stats& stats = game.app.batched_frame.last_frame();
        EXPECT_EQ(stats.chunks_in_range,
                  voxel_grid::view_range::for_view_distance(c.drawn_view_distance).chunk_count());
        EXPECT_EQ(stats.chunks_waiting > 0, c.streamed);
    }
}

TEST_P(display_GLTest, nothing_in_range_leaves_the_whole_frame_clear) {
    // The start: the player at (0, 50, 0), 40 cells above the terrain, the five chunk layers around it
    // empty.
    game.frame();
    const auto pixels = presented();
    ASSERT_EQ(pixels.size(), 800u * 600u);
    std::size_t not_clear = 0;
    for (const rgb& pixel : pixels)
        not_clear += !is_clear_colour(pixel);
    EXPECT_EQ(not_clear, 0u);
}

TEST_P(display_GLTest, a_break_or_a_place_shows_at_the_aimed_cell_on_the_next_frame) {
    stand_in_the_sky();
    app.world.set(world_coord(4, 102, 0), app.white_cube_template);
    game.frame();
    const rgb white_cube = centre();
    EXPECT_FALSE(is_clear_colour(white_cube));

    app.cube_creation_template = app.green_cube_template;
    place_block(app);
    game.frame();
    const rgb green_cube = centre();
    EXPECT_TRUE(mostly(green_cube, 1)) << green_cube[0] << " " << green_cube[1] << " " << green_cube[2];

    break_block(app);
    game.frame();
    EXPECT_EQ(centre(), white_cube);

    break_block(app);
    game.frame();
    EXPECT_TRUE(is_clear_colour(centre()));
}

TEST_P(display_GLTest, each_texture_name_shows_its_own_texture) {
    stand_in_the_sky();
    const struct {
        const char* name;
        const char* texture;
        int dominant_channel;
    } cases[] = {{"red", "red_cube", 0}, {"green", "green_cube", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.world.set(world_coord(3, 102, 0), cube_template(c.texture));
        game.frame();
        EXPECT_TRUE(mostly(centre(), c.dominant_channel));
    }
}

TEST_P(display_GLTest, a_texture_missing_from_the_texture_table_draws_untextured_black) {
    stand_in_the_sky();
    // Drawn first (x = 2 comes before x = 3) but out of view: it leaves its texture bound, which the
    // white cube, whose texture the table lacks, must not borrow. The table is cut short before
    // white's texture (and the land's kinds' after it); red's stays.
    const std::size_t white = voxel_grid::sides_texture_of("white_cube");
    ASSERT_LT(voxel_grid::sides_texture_of("red_cube"), white);
    std::vector<vorr::Texture2d>& table = game.textures.by_number;
    std::vector<vorr::Texture2d> cut(std::make_move_iterator(table.begin() + static_cast<std::ptrdiff_t>(white)),
                                     std::make_move_iterator(table.end()));
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(white), table.end());
    app.world.set(world_coord(2, 102, 5), app.red_cube_template);
    app.world.set(world_coord(3, 102, 0), app.white_cube_template);
    game.frame();
    EXPECT_EQ(centre(), (rgb{0, 0, 0}));
    table.insert(table.end(), std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()));
}

TEST_F(each_cube_display_GLTest, one_draw_per_cube_and_a_bind_only_when_the_name_changes) {
    stand_in_the_sky();
    // Map order within the chunk: x, then y, then z.
    app.world.set(world_coord(2, 102, 0), app.red_cube_template);
    app.world.set(world_coord(2, 102, 1), app.red_cube_template);
    app.world.set(world_coord(2, 102, 2), app.white_cube_template);
    app.world.set(world_coord(2, 102, 3), app.red_cube_template);
    app.world.set(world_coord(2, 102, 4), app.white_cube_template);

    app_test::gl_call_log log;
    game.textures.by_number.at(voxel_grid::sides_texture_of("red_cube")).bind();
    game.textures.by_number.at(voxel_grid::sides_texture_of("white_cube")).bind();
    ASSERT_EQ(log.texture_binds.size(), 2u);
    const GLuint red = log.texture_binds[0], white = log.texture_binds[1];

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        log.clear();
        game.frame();
        EXPECT_EQ(log.clears, (std::vector<GLbitfield>{GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT}));
        EXPECT_EQ(log.texture_binds, (std::vector<GLuint>{red, white, red, white}));
        ASSERT_EQ(log.draws.size(), 5u);
        for (const auto& draw : log.draws) {
            EXPECT_EQ(draw.mode, static_cast<GLenum>(GL_TRIANGLES));
            EXPECT_EQ(draw.count, 36);
            EXPECT_EQ(draw.type, static_cast<GLenum>(GL_UNSIGNED_INT));
            EXPECT_EQ(draw.indices, nullptr);
        }
    }
}

TEST_P(display_GLTest, the_drawn_region_follows_the_player_not_the_camera) {
    app.world.set(world_coord(3, 102, 0), app.red_cube_template);
    app.cam.dir = glm::vec3(1.0f, 0.0f, 0.0f);
    app.cam.pos = glm::vec3(0.5f, 101.72f, 0.5f);

    // The camera looks at the cube, but the player is 100 cells higher: chunk y = 12, drawing 10 to 14.
    app.player.position = glm::vec3(0.5f, 200.0f, 0.5f);
    app.display(game.scene.cubeShader, game.scene.cubeVao, game.textures);
    EXPECT_TRUE(is_clear_colour(centre()));

    // With the player two chunks above the cube's chunk, it is in range.
    app.player.position = glm::vec3(0.5f, 140.0f, 0.5f);
    app.display(game.scene.cubeShader, game.scene.cubeVao, game.textures);
    EXPECT_TRUE(mostly(centre(), 0));
    // Three chunks above, it is not.
    app.player.position = glm::vec3(0.5f, 150.0f, 0.5f);
    app.display(game.scene.cubeShader, game.scene.cubeVao, game.textures);
    EXPECT_TRUE(is_clear_colour(centre()));
}

TEST_P(display_GLTest, a_cube_seen_face_on_stays_square_after_a_resize) {
    // The cube's near face, at x = 4, faces the eye squarely; its sides are edge-on and its top and
    // bottom turned away, so the cube shows as exactly that face.
    stand_in_the_sky();
    app.world.set(world_coord(4, 102, 0), app.red_cube_template);
    GLFWwindow* const window = app.window.glfw_handle();
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1000, 500}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        glfwSetWindowSize(window, width, height);
        int framebuffer_width = 0;
        int framebuffer_height = 0;
        for (int frame = 0; frame < 100 && (framebuffer_width != width || framebuffer_height != height);
             ++frame) {
            game.frame(); // the swap gathers the resize
            glfwGetFramebufferSize(window, &framebuffer_width, &framebuffer_height);
        }
        ASSERT_EQ(framebuffer_width, width);
        ASSERT_EQ(framebuffer_height, height);
        EXPECT_FLOAT_EQ(app.cam.aspectRatio, static_cast<float>(width) / static_cast<float>(height));

        app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int left = width, right = -1, bottom = height, top = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
                if (p[0] != 255 || p[1] != 255 || p[2] != 255) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::min(bottom, y);
                    top = std::max(top, y);
                }
            }
        ASSERT_GE(right, left) << "the cube is not in the picture";
        const int cube_width = right - left + 1;
        const int cube_height = top - bottom + 1;
        EXPECT_NEAR(cube_width, cube_height, 1);
        // The vertical field of view is fixed: the face spans the same share of the picture's height.
        EXPECT_NEAR(static_cast<double>(cube_height) / height,
                    1.0 / (3.5 * 2.0 * std::tan(glm::radians(22.5))), 0.01);
    }
}
