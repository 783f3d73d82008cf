// Players' names drawn over a frame with a body in it, read back from an offscreen framebuffer and
// compared with the same frame without names: the name is centred over the projected head, white with
// a dark outline, on whole pixels; a wall of the world between the eye and the head hides the whole
// name; a body behind the eye draws no name.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "gl_test_context.hpp"
#include "rendering/body_renderer.hpp"
#include "rendering/cube_scene.hpp"
#include "rendering/name_labels.hpp"

namespace {

constexpr int width = 256;
constexpr int height = 192;
const glm::vec3 eye{0.0f, 2.5f, 8.0f};

struct ink_box {
    int left = width, top = height, right = 0, bottom = 0; // y downwards; right and bottom exclusive
    int changed = 0;
    int white = 0;
    int dark = 0; // at most half as bright as the sky
};

class name_labels_test : public gl_test {
protected:
    offscreen_target target{width, height};
    // The game's GL state (depth test, back faces culled) and its cube, for a wall of the world.
    cube_scene scene;
    body_renderer bodies;
    name_labels names;
    vorr::Texture2d grey;

    name_labels_test() {
        grey.setFiltering(vorr::textureOptions::FilterDirection::Minification,
                          vorr::textureOptions::FilterMode::Linear);
        const std::array<unsigned char, 4> texel = {128, 128, 128, 255};
        grey.imageData(1, 1, vorr::textureOptions::Format::RGBA, vorr::textureOptions::InternalFormat::RGB,
                       vorr::textureOptions::DataType::UnsignedByte, texel.data());
    }

    static glm::mat4 projection_view(const glm::vec3& at) {
        return glm::perspective(glm::radians(60.0f), float(width) / float(height), 0.1f, 100.0f) *
               glm::lookAt(eye, at, glm::vec3(0.0f, 1.0f, 0.0f));
    }

    // A sky-blue frame with the body in it, a wall of the world centred at wall if asked, and the
    // body's name over it if asked; read back.
    std::vector<rgba> frame(const glm::mat4& view, const glm::vec3& feet, const glm::vec3* wall, bool named) {
        glClearColor(0.5f, 0.7f, 0.95f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (wall != nullptr) {
            scene.cubeVao.bind();
            scene.cubeShader.use();
            const glm::mat4 mvp = glm::scale(glm::translate(view, *wall), glm::vec3(4.0f, 4.0f, 1.0f));
            glUniformMatrix4fv(scene.cubeShader.getUniformLocation("mvpMat"), 1, GL_FALSE, glm::value_ptr(mvp));
            grey.bind();
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
        }
        const std::vector<body_to_draw> body = {{feet, 3}};
        bodies.draw(view, body);
        if (named) {
            const std::vector<named_body> list = {{feet, "Åsa"}};
            names.draw(view, list);
        }
        return target.pixels();
    }

    // The pixels where two frames differ, with rows counted from the top.
    static ink_box difference(const std::vector<rgba>& without, const std::vector<rgba>& with) {
        ink_box box;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * width + x);
                if (with[i] == without[i])
                    continue;
                const int top_down = height - 1 - y;
                ++box.changed;
                box.white += with[i] == rgba{255, 255, 255, 255};
                box.dark += with[i].r + with[i].g + with[i].b < (128 + 179 + 242) / 2;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x + 1);
                box.top = std::min(box.top, top_down);
                box.bottom = std::max(box.bottom, top_down + 1);
            }
        return box;
    }
};

// Seen from a few directions: the name's pixels are a box centred on the head's anchor, its bottom at
// the anchor (the descender of no letter reaches below), as high as the name's size, with white
// letters and their dark outline.
TEST_F(name_labels_test, the_name_is_centred_over_the_projected_head) {
    const struct {
        const char* what;
        glm::vec3 feet;
        glm::vec3 look_at;
    } cases[] = {
        {"straight ahead", {0.0f, 0.0f, 0.0f}, {0.0f, 1.5f, 0.0f}},
        {"off to the left and nearer", {-2.0f, 0.0f, 3.0f}, {0.0f, 1.5f, 0.0f}},
        {"far up a hill", {3.0f, 6.0f, -30.0f}, {0.0f, 1.5f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const glm::mat4 view = projection_view(c.look_at);
        const ink_box ink = difference(frame(view, c.feet, nullptr, false), frame(view, c.feet, nullptr, true));
        ASSERT_GT(ink.changed, 0);
        const glm::vec3 anchor = glm::project(name_anchor_of(c.feet), glm::mat4(1.0f), view,
                                              glm::vec4(0.0f, 0.0f, width, height));
        const float anchor_x = anchor.x;
        const float anchor_y = float(height) - anchor.y; // from the top
        EXPECT_NEAR((ink.left + ink.right) / 2.0f, anchor_x, 2.0f);
        // The outline reaches one pixel below the box, whose bottom is the descent below the baseline.
        EXPECT_LE(ink.bottom, anchor_y + 2.0f);
        EXPECT_GE(ink.bottom, anchor_y - name_labels::pixel_size / 2.0f);
        EXPECT_GE(ink.bottom - ink.top, name_labels::pixel_size / 2);
        EXPECT_LE(ink.bottom - ink.top, name_labels::pixel_size + 4);
        // Every size on the screen: three letters of 17 px are at least 20 px wide wherever they are.
        EXPECT_GE(ink.right - ink.left, 20);
        EXPECT_GT(ink.white, 10);
        EXPECT_GT(ink.dark, 10);
    }
}

TEST_F(name_labels_test, a_wall_between_the_eye_and_the_head_hides_the_whole_name) {
    const glm::vec3 feet{0.0f, 0.0f, 0.0f};
    const glm::mat4 view = projection_view({0.0f, 1.5f, 0.0f});
    // The wall hides the head and the anchor, but not all the space the name would take: a name drawn
    // through it or cut by it would both show.
    const glm::vec3 wall{0.0f, 0.5f, 4.0f};
    const ink_box ink = difference(frame(view, feet, &wall, false), frame(view, feet, &wall, true));
    EXPECT_EQ(ink.changed, 0);
    // Without the wall, the same name shows.
    EXPECT_GT(difference(frame(view, feet, nullptr, false), frame(view, feet, nullptr, true)).changed, 0);
}

TEST_F(name_labels_test, a_body_behind_the_eye_draws_no_name) {
    const glm::vec3 feet{0.0f, 0.5f, 16.0f}; // as far behind the eye as the body ahead would be
    const glm::mat4 view = projection_view({0.0f, 1.5f, 0.0f});
    EXPECT_EQ(difference(frame(view, feet, nullptr, false), frame(view, feet, nullptr, true)).changed, 0);
}

} // namespace
