// Other players' bodies, read back from an offscreen framebuffer: each pixel of a body is where its
// collision box is and in its colour, lit by the face it shows; the world's depth hides a body behind a
// cube; players' colours differ; a body out of view draws nothing.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "rendering/body_renderer.hpp"
#include "rendering/cube_scene.hpp"
#include "util/collisionCheckers.hpp"
#include "gl_test_context.hpp"

namespace {

constexpr int size = 64;
constexpr rgba white{255, 255, 255, 255};

bool near(rgba a, rgba b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

rgba to_rgba(const glm::vec3& colour) {
    const auto channel = [](float c) { return static_cast<unsigned char>(std::lround(c * 255.0f)); };
    return {channel(colour.r), channel(colour.g), channel(colour.b), 255};
}

class body_renderer_test : public gl_test {
protected:
    offscreen_target target{size, size};
    // The game's GL state (depth test, back faces culled) and its cube, for a world to hide bodies.
    cube_scene scene;
    body_renderer bodies;

    void clear() const { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

    static glm::mat4 looking(const glm::vec3& eye, const glm::vec3& at) {
        return glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 50.0f) *
               glm::lookAt(eye, at, glm::vec3(0.0f, 1.0f, 0.0f));
    }

    void draw(const glm::mat4& projection_view, std::vector<body_to_draw> list) const {
        bodies.draw(projection_view, list);
    }

    int pixels_not_white() const {
        const std::vector<rgba> all = target.pixels();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [](rgba p) { return p != white; }));
    }
};

// The face of box that the line of sight through window point (x, y) meets first, in cube_mesh's face
// order, or none.
std::optional<int> face_seen(const glm::mat4& projection_view, const util::AABB& box, float x, float y) {
    const glm::vec4 viewport(0.0f, 0.0f, size, size);
    const glm::vec3 from = glm::unProject(glm::vec3(x, y, 0.0f), glm::mat4(1.0f), projection_view, viewport);
    const glm::vec3 to = glm::unProject(glm::vec3(x, y, 1.0f), glm::mat4(1.0f), projection_view, viewport);
    const auto [hit, fractions] = util::findEnterExitFraction(util::Ray{from, to - from}, box);
    if (!hit)
        return std::nullopt;
    const glm::vec3 at = from + fractions.first * (to - from);
    const std::array<float, 6> off_face = {std::abs(at.x - box.min.x), std::abs(at.z - box.max.z),
                                           std::abs(at.x - box.max.x), std::abs(at.z - box.min.z),
                                           std::abs(at.y - box.max.y), std::abs(at.y - box.min.y)};
    return static_cast<int>(std::min_element(off_face.begin(), off_face.end()) - off_face.begin());
}

// Seen from above, in front and to the side, so that the top, a z face and an x face show: every pixel
// whose whole square sees one face of the body's collision box has that face's colour, every pixel
// that sees none is untouched, and the top is the brightest face.
TEST_F(body_renderer_test, a_body_fills_its_collision_box_in_its_colour_with_the_top_brightest) {
    const body_to_draw body{{3.0f, 10.0f, -2.0f}, 5};
    const glm::vec3 centre = body.feet + glm::vec3(0.0f, 0.86f, 0.0f);
    const glm::mat4 view = looking(centre + glm::vec3(1.5f, 2.2f, 3.0f), centre);
    clear();
    draw(view, {body});

    const util::AABB box = zib::player::body_box(body.feet);
    const std::vector<rgba> pixels = target.pixels();
    std::array<int, 6> checked_on_face{};
    std::array<float, 6> brightness{};
    int checked_outside = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Pixels on an edge, where rasterising rules decide, are left out.
            const std::optional<int> seen = face_seen(view, box, x + 0.5f, y + 0.5f);
            bool one_face = true;
            for (const auto& [dx, dy] :
                 {std::pair{0.05f, 0.05f}, {0.95f, 0.05f}, {0.05f, 0.95f}, {0.95f, 0.95f}})
                one_face = one_face && face_seen(view, box, x + dx, y + dy) == seen;
            if (!one_face)
                continue;
            const rgba got = pixels[static_cast<std::size_t>(y * size + x)];
            if (!seen) {
                EXPECT_EQ(got, white) << "at " << x << ", " << y;
                ++checked_outside;
                continue;
            }
            const rgba expected =
                to_rgba(body_renderer::colour_of(body.id) * body_renderer::face_light[*seen]);
            EXPECT_TRUE(near(got, expected))
                << "at " << x << ", " << y << " on face " << *seen << ": " << testing::PrintToString(got)
                << " for " << testing::PrintToString(expected);
            ++checked_on_face[static_cast<std::size_t>(*seen)];
            brightness[static_cast<std::size_t>(*seen)] = float(got.r) + float(got.g) + float(got.b);
        }
    EXPECT_GT(checked_outside, 100);
    // x = +0.4, z = +0.4 and the top face the eye.
    for (const int face : {1, 2, 4})
        EXPECT_GT(checked_on_face[static_cast<std::size_t>(face)], 20) << "face " << face;
    EXPECT_GT(brightness[4], brightness[1] + 30.0f);
    EXPECT_GT(brightness[4], brightness[2] + 30.0f);
}

// A grey cube of the world between the eye and the body: where the cube is, the cube shows; around it,
// the body does.
TEST_F(body_renderer_test, a_body_behind_a_drawn_cube_is_hidden) {
    vorr::Texture2d grey;
    grey.setFiltering(vorr::textureOptions::FilterDirection::Minification,
                      vorr::textureOptions::FilterMode::Linear);
    const std::array<unsigned char, 4> texel = {128, 128, 128, 255};
    grey.imageData(1, 1, vorr::textureOptions::Format::RGBA, vorr::textureOptions::InternalFormat::RGB,
                   vorr::textureOptions::DataType::UnsignedByte, texel.data());
    const glm::mat4 view = looking({0.0f, 0.86f, 4.0f}, {0.0f, 0.86f, 0.0f});
    clear();
    scene.cubeVao.bind();
    scene.cubeShader.use();
    const glm::mat4 cube_mvp =
        glm::translate(view, glm::vec3(0.0f, 0.86f, 2.0f)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
    glUniformMatrix4fv(scene.cubeShader.getUniformLocation("mvpMat"), 1, GL_FALSE, glm::value_ptr(cube_mvp));
    grey.bind();
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);

    const body_to_draw body{{0.0f, 0.0f, 0.0f}, 1};
    draw(view, {body});
    const rgba front = to_rgba(body_renderer::colour_of(body.id) * body_renderer::face_light[1]);
    EXPECT_TRUE(near(target.pixel(size / 2, size / 2), {128, 128, 128, 255}))
        << testing::PrintToString(target.pixel(size / 2, size / 2));
    // The body's front spans 13 pixels up and down from the centre, the cube 8: the body shows above and
    // below it.
    EXPECT_TRUE(near(target.pixel(size / 2, size / 2 + 11), front))
        << testing::PrintToString(target.pixel(size / 2, size / 2 + 11));
    EXPECT_TRUE(near(target.pixel(size / 2, size / 2 - 11), front))
        << testing::PrintToString(target.pixel(size / 2, size / 2 - 11));
}

// Each player of the palette in turn, face on: every one shows another colour, and two bodies drawn in
// one call each show their own.
TEST_F(body_renderer_test, players_differ_in_colour) {
    const glm::mat4 view = looking({0.0f, 0.86f, 3.0f}, {0.0f, 0.86f, 0.0f});
    std::vector<rgba> seen;
    for (std::uint32_t id = 0; id < body_renderer::palette.size(); ++id) {
        clear();
        draw(view, {{{0.0f, 0.0f, 0.0f}, id}});
        const rgba centre = target.pixel(size / 2, size / 2);
        for (const rgba& other : seen)
            EXPECT_FALSE(near(centre, other, 40)) << "id " << id << ": " << testing::PrintToString(centre);
        seen.push_back(centre);
    }

    clear();
    draw(view, {{{-1.0f, 0.0f, 0.0f}, 1}, {{1.0f, 0.0f, 0.0f}, 2}});
    const rgba left = target.pixel(size / 2 - 16, size / 2);
    const rgba right = target.pixel(size / 2 + 16, size / 2);
    EXPECT_TRUE(near(left, seen[1])) << testing::PrintToString(left);
    EXPECT_TRUE(near(right, seen[2])) << testing::PrintToString(right);
}

// Bodies behind the eye, beside the view, beyond its far end and above it draw nothing; one that
// only reaches into the view from beside it is still drawn.
TEST_F(body_renderer_test, a_body_outside_the_view_draws_nothing) {
    const glm::mat4 view = looking({0.0f, 0.86f, 5.0f}, {0.0f, 0.86f, 0.0f});
    const struct {
        const char* name;
        glm::vec3 feet;
        bool shows;
    } cases[] = {
        {"behind the eye", {0.0f, 0.0f, 8.0f}, false},
        {"beside the view", {10.0f, 0.0f, 0.0f}, false},
        {"beyond the far plane", {0.0f, 0.0f, -60.0f}, false},
        {"above the view", {0.0f, 6.0f, 0.0f}, false},
        {"at the edge of the view", {3.2f, 0.0f, 0.0f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        draw(view, {{c.feet, 3}});
        if (c.shows)
            EXPECT_GT(pixels_not_white(), 0);
        else
            EXPECT_EQ(pixels_not_white(), 0);
    }
}

} // namespace
