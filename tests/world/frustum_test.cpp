/*
 * Builds a view frustum from a combined projection and view matrix and asks it whether
 * axis-aligned boxes may be seen. One test checks hand-placed boxes against known answers. The
 * other compares random boxes with points projected through the same matrix, which needs no second
 * culling routine as a reference.
 */
#include <random>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "world/frustum.hpp"

namespace {

// The look direction must not be parallel to the fixed up vector (0, 1, 0), because lookAt takes
// their cross product and would normalize a zero vector.
glm::mat4 camera(const glm::vec3& eye, const glm::vec3& dir) {
    return glm::perspective(glm::radians(45.0f), 4.0f / 3.0f, 0.1f, 999.0f) *
           glm::lookAt(eye, eye + dir, glm::vec3(0, 1, 0));
}

TEST(frustum, boxes_around_the_default_view) {
    const util::frustum view(camera({0, 0, 0}, {0, 0, -1}));
    // At depth 10 the half height is 10 * tan(22.5 degrees), about 4.14, and the half width 4/3 of
    // that, about 5.52. The box from x = -10 to -4 therefore crosses the left edge.
    struct {
        const char* name;
        glm::vec3 min, max;
        bool visible;
    } const cases[] = {
        {"ahead", {-1, -1, -10}, {1, 1, -9}, true},
        {"behind", {-1, -1, 5}, {1, 1, 6}, false},
        {"far_left", {-100, -1, -10}, {-90, 1, -9}, false},
        {"far_above", {-1, 50, -10}, {1, 60, -9}, false},
        {"beyond_the_far_plane", {-1, -1, -1100}, {1, 1, -1000}, false},
        {"around_the_eye", {-1, -1, -1}, {1, 1, 1}, true},
        {"straddling_the_left_edge", {-10, -1, -10}, {-4, 1, -9}, true},
        {"straddling_the_near_plane", {-1, -1, -0.2f}, {1, 1, 0.5f}, true},
        {"between_eye_and_near_plane", {-1, -1, -0.05f}, {1, 1, 0.5f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.may_see(c.min, c.max), c.visible);
    }
}

// Never hides a box with a visible part: any point of a box that projects inside the clip volume
// makes the box visible.
TEST(frustum, never_hides_a_box_with_a_point_in_view) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-40, 40), unit(-1, 1), size(0.5f, 20), frac(0, 1);
    int checked_visible = 0, hidden = 0;
    for (int n = 0; n < 3000; ++n) {
        glm::vec3 dir(unit(rng), unit(rng) * 0.9f, unit(rng));
        // A near-zero vector has no usable direction to normalize, so the round is skipped.
        if (glm::length(dir) < 0.1f)
            continue;
        const glm::mat4 clip = camera({pos(rng), pos(rng) * 0.2f, pos(rng)}, glm::normalize(dir));
        const util::frustum view(clip);
        const glm::vec3 min(pos(rng), pos(rng) * 0.3f, pos(rng));
        const glm::vec3 max = min + glm::vec3(size(rng), size(rng), size(rng));
        bool some_point_inside = false;
        for (int s = 0; s < 200 && !some_point_inside; ++s) {
            const glm::vec3 p = min + (max - min) * glm::vec3(frac(rng), frac(rng), frac(rng));
            const glm::vec4 c = clip * glm::vec4(p, 1.0f);
            some_point_inside =
                c.w > 0 && std::abs(c.x) <= c.w && std::abs(c.y) <= c.w && std::abs(c.z) <= c.w;
        }
        const bool may_see = view.may_see(min, max);
        // The check runs one way only: 200 misses do not prove a box hidden, so a visible answer
        // without a sampled point is accepted.
        if (some_point_inside) {
            ++checked_visible;
            ASSERT_TRUE(may_see) << n;
        }
        hidden += !may_see;
    }
    EXPECT_GT(checked_visible, 100);
    EXPECT_GT(hidden, 100); // the test does cull
}

} // namespace
