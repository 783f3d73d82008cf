// Where players' names go: an anchor straight ahead at the framebuffer's centre and one up the view at
// a quarter of its height; anchors behind the eye, beside the view and past the far plane left out,
// each limit from both sides; the nearest names kept, nearest first, and no more than asked for; the
// depth buffer's pixel of an anchor; an anchor behind the world's depth out of sight.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "rendering/name_placement.hpp"

namespace {

constexpr glm::ivec2 framebuffer{800, 600};
constexpr float fov_y = glm::radians(60.0f);
constexpr float far_plane = 100.0f;
const glm::vec3 eye{5.0f, 20.0f, 3.0f};

// Looking along -z from eye.
glm::mat4 projection_view() {
    return glm::perspective(fov_y, 800.0f / 600.0f, 0.1f, far_plane) *
           glm::lookAt(eye, eye + glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

// The feet of a body whose anchor is at this point.
glm::vec3 feet_under(const glm::vec3& anchor) { return anchor - glm::vec3(0.0f, name_anchor_height, 0.0f); }

std::vector<placed_name> place(const std::vector<glm::vec3>& anchors, std::size_t max_names = 16) {
    std::vector<named_body> bodies;
    for (const glm::vec3& anchor : anchors)
        bodies.push_back({feet_under(anchor), "someone"});
    return place_names(projection_view(), framebuffer, bodies, max_names);
}

TEST(name_placement, an_anchor_lands_on_the_pixel_its_direction_from_the_eye_shows) {
    const float half_height = std::tan(fov_y / 2.0f); // up the view at one unit ahead, at the top edge
    const float half_width = half_height * 800.0f / 600.0f;
    const struct {
        const char* what;
        glm::vec3 offset; // from the eye
        glm::vec2 pixel;
    } cases[] = {
        {"straight ahead", {0.0f, 0.0f, -10.0f}, {400.0f, 300.0f}},
        {"half way up", {0.0f, 0.5f * half_height * 10.0f, -10.0f}, {400.0f, 150.0f}},
        {"half way down and left", {-0.5f * half_width * 30.0f, -0.5f * half_height * 30.0f, -30.0f}, {200.0f, 450.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<placed_name> placed = place({eye + c.offset});
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_NEAR(placed[0].pixel.x, c.pixel.x, 0.01f);
        EXPECT_NEAR(placed[0].pixel.y, c.pixel.y, 0.01f);
        EXPECT_NEAR(placed[0].distance, -c.offset.z, 1e-3f);
        EXPECT_GT(placed[0].depth, 0.0f);
        EXPECT_LT(placed[0].depth, 1.0f);
    }
}

TEST(name_placement, only_anchors_in_front_of_the_eye_and_inside_the_view_are_placed) {
    const float half_width = std::tan(fov_y / 2.0f) * 800.0f / 600.0f;
    const float half_height = std::tan(fov_y / 2.0f);
    const struct {
        const char* what;
        glm::vec3 offset;
        bool placed;
    } cases[] = {
        // Mirrored through the eye, this one would project onto the centre.
        {"behind the eye", {0.0f, 0.0f, 10.0f}, false},
        {"beside the eye", {3.0f, 0.0f, 0.0f}, false},
        {"just inside the right edge", {half_width * 10.0f * 0.999f, 0.0f, -10.0f}, true},
        {"just past the right edge", {half_width * 10.0f * 1.001f, 0.0f, -10.0f}, false},
        {"just inside the top edge", {0.0f, half_height * 10.0f * 0.999f, -10.0f}, true},
        {"just past the top edge", {0.0f, half_height * 10.0f * 1.001f, -10.0f}, false},
        {"just inside the far plane", {0.0f, 0.0f, -far_plane * 0.999f}, true},
        {"just past the far plane", {0.0f, 0.0f, -far_plane * 1.001f}, false},
        {"just past the near plane", {0.0f, 0.0f, -0.11f}, true},
        {"just before the near plane", {0.0f, 0.0f, -0.09f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(place({eye + c.offset}).size(), c.placed ? 1u : 0u);
    }
}

TEST(name_placement, the_nearest_names_are_kept_nearest_first_and_no_more_than_asked_for) {
    // Forty bodies straight ahead at distances 2, 3, ..., 41, given in a shuffled order; and some out of
    // sight, nearer than all of them, that must not take a place.
    std::vector<float> distances;
    for (int i = 0; i < 40; ++i)
        distances.push_back(2.0f + static_cast<float>(i));
    std::shuffle(distances.begin(), distances.end(), std::mt19937(29));
    std::vector<glm::vec3> anchors;
    for (const float d : distances)
        anchors.push_back(eye + glm::vec3(0.5f, 0.0f, -d));
    for (int i = 0; i < 10; ++i)
        anchors.push_back(eye + glm::vec3(0.0f, 0.0f, 1.0f + static_cast<float>(i)));

    for (const std::size_t max_names : {std::size_t{1}, std::size_t{16}, std::size_t{39}, std::size_t{40},
                                        std::size_t{41}, std::size_t{0}}) {
        SCOPED_TRACE("at most " + std::to_string(max_names));
        const std::vector<placed_name> placed = place(anchors, max_names);
        ASSERT_EQ(placed.size(), std::min<std::size_t>(max_names, 40));
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_NEAR(placed[i].distance, 2.0f + static_cast<float>(i), 1e-3f);
            EXPECT_NEAR(distances[placed[i].body], 2.0f + static_cast<float>(i), 1e-3f);
        }
    }
}

TEST(name_placement, the_depth_pixel_counts_from_the_bottom_and_stays_inside_the_framebuffer) {
    const struct {
        glm::vec2 pixel;
        glm::ivec2 expected;
    } cases[] = {
        {{400.5f, 300.5f}, {400, 299}}, {{0.0f, 0.0f}, {0, 599}},   {{799.99f, 599.99f}, {799, 0}},
        {{800.0f, 600.0f}, {799, 0}},   {{-0.0f, 600.0f}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pixel.x) + ", " + testing::PrintToString(c.pixel.y));
        placed_name name;
        name.pixel = c.pixel;
        EXPECT_EQ(depth_pixel_of(name, framebuffer), c.expected);
    }
}

TEST(name_placement, an_anchor_behind_the_depth_drawn_there_is_out_of_sight) {
    placed_name name;
    name.depth = 0.5f;
    EXPECT_TRUE(anchor_in_sight(name, 1.0f));   // sky
    EXPECT_TRUE(anchor_in_sight(name, 0.5f));   // its own depth, as a buffer holds it
    EXPECT_TRUE(anchor_in_sight(name, 0.5f - 1.0f / 16777216.0f));
    EXPECT_FALSE(anchor_in_sight(name, 0.5f - 4.0f / 16777216.0f));
    EXPECT_FALSE(anchor_in_sight(name, 0.25f)); // land nearer
}

} // namespace
