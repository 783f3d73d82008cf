// The camera's defaults, matrices and turns, against hand-worked values.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "util/camera.hpp"
#include "expect_near.hpp"

namespace {

constexpr float tolerance = 1e-5f;

// Angle of the view above the horizontal, in degrees.
float elevation(const glm::vec3& dir) {
    return glm::degrees(std::asin(dir.y / glm::length(dir)));
}

glm::vec3 from_degrees(float yaw_right_of_minus_z, float pitch_up) {
    const float yaw = glm::radians(yaw_right_of_minus_z);
    const float pitch = glm::radians(pitch_up);
    return glm::vec3(std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
}

TEST(Camera, default_constructed_has_the_documented_values) {
    const util::Camera cam;
    EXPECT_EQ(cam.pos, glm::vec3(0, 0, 0));
    EXPECT_EQ(cam.dir, glm::vec3(0, 0, -1));
    EXPECT_EQ(cam.up, glm::vec3(0, 1, 0));
    EXPECT_EQ(cam.aspectRatio, 4.0f / 3.0f);
    EXPECT_EQ(cam.fov, 45.0f);
    EXPECT_EQ(cam.near, 0.1f);
    EXPECT_EQ(cam.far, 999.0f);
    EXPECT_EQ(cam.rightVector(), glm::vec3(1, 0, 0));
}

TEST(Camera, default_view_matrix_is_identity) {
    const util::Camera cam;
    const glm::mat4 view = cam.viewMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(view[c][r], c == r ? 1.0f : 0.0f, tolerance) << "[" << c << "][" << r << "]";
}

// Eye space looks down -z with +x to the right and +y up: the point one unit ahead lands at (0, 0, -1),
// the point to the right at (1, 0, 0), the point above at (0, 1, 0), wherever the camera stands.
TEST(Camera, view_matrix_puts_the_eye_at_the_origin_looking_down_minus_z) {
    struct Case {
        std::string name;
        glm::vec3 pos;
        glm::vec3 dir;
        glm::vec3 right;
    };
    const std::vector<Case> cases = {
        {"origin looking down -z", {0, 0, 0}, {0, 0, -1}, {1, 0, 0}},
        {"offset looking down -z", {1, 2, 3}, {0, 0, -1}, {1, 0, 0}},
        {"looking along +x", {1, 2, 3}, {1, 0, 0}, {0, 0, 1}},
        {"negative position looking along +z", {-4, -7, -9}, {0, 0, 1}, {-1, 0, 0}},
        {"looking along -x", {10, 1.7f, -15}, {-1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        util::Camera cam;
        cam.pos = c.pos;
        cam.dir = c.dir;
        const glm::mat4 view = cam.viewMatrix();
        expect_vec3_near(glm::vec3(view * glm::vec4(c.pos, 1)), {0, 0, 0});
        expect_vec3_near(glm::vec3(view * glm::vec4(c.pos + c.dir, 1)), {0, 0, -1});
        expect_vec3_near(glm::vec3(view * glm::vec4(c.pos + c.right, 1)), {1, 0, 0});
        expect_vec3_near(glm::vec3(view * glm::vec4(c.pos + glm::vec3(0, 1, 0), 1)), {0, 1, 0});
    }
}

// Every element of the perspective matrix, so that an angle handed to glm in degrees or a swapped
// near/far shows up.
TEST(Camera, projection_matrix_matches_the_perspective_formula) {
    struct Case {
        std::string name;
        float fov, aspect, near, far;
        float m00, m11, m22, m32;
    };
    const std::vector<Case> cases = {
        {"defaults", 45, 4.0f / 3.0f, 0.1f, 999, 1.8106601f, 2.4142137f, -1.0002002f, -0.2000200f},
        {"right angle, aspect 2", 90, 2, 1, 3, 0.5f, 1, -2, -3},
        {"sixty degrees, square", 60, 1, 0.5f, 10.5f, 1.7320508f, 1.7320508f, -1.1f, -1.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        util::Camera cam;
        cam.fov = c.fov;
        cam.aspectRatio = c.aspect;
        cam.near = c.near;
        cam.far = c.far;
        const glm::mat4 proj = cam.projectionMatrix();
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 4; ++row) {
                float expected = 0;
                if (col == 0 && row == 0)
                    expected = c.m00;
                else if (col == 1 && row == 1)
                    expected = c.m11;
                else if (col == 2 && row == 2)
                    expected = c.m22;
                else if (col == 2 && row == 3)
                    expected = -1;
                else if (col == 3 && row == 2)
                    expected = c.m32;
                EXPECT_NEAR(proj[col][row], expected, tolerance) << "[" << col << "][" << row << "]";
            }
        }
    }
}

TEST(Camera, yaw_turns_about_world_up_positive_to_the_right) {
    struct Case {
        std::string name;
        float degrees;
        glm::vec3 expected;
    };
    const std::vector<Case> cases = {
        {"zero", 0, {0, 0, -1}},
        {"quarter right", 90, {1, 0, 0}},
        {"quarter left", -90, {-1, 0, 0}},
        {"half turn", 180, {0, 0, 1}},
        {"eighth right", 45, {0.70710678f, 0, -0.70710678f}},
        {"full turn", 360, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        util::Camera cam;
        cam.rotateYaw(c.degrees);
        expect_vec3_near(cam.dir, c.expected);
    }
}

// The yaw keeps the view's elevation: it turns about the world up, not about the view's own up.
TEST(Camera, yaw_of_a_tilted_view_keeps_its_elevation) {
    util::Camera cam;
    cam.dir = from_degrees(0, 30);
    cam.rotateYaw(90);
    expect_vec3_near(cam.dir, from_degrees(90, 30));
    cam.rotateYaw(-135);
    expect_vec3_near(cam.dir, from_degrees(-45, 30));
}

TEST(Camera, pitch_tilts_about_the_right_vector_positive_up) {
    struct Case {
        std::string name;
        float yaw;
        float degrees;
        glm::vec3 expected;
    };
    const std::vector<Case> cases = {
        {"zero", 0, 0, {0, 0, -1}},
        {"down 45", 0, -45, {0, -0.70710678f, -0.70710678f}},
        {"up 30", 0, 30, {0, 0.5f, -0.86602540f}},
        {"up 30 facing +x", 90, 30, {0.86602540f, 0.5f, 0}},
        {"down 60 facing -x", -90, -60, {-0.5f, -0.86602540f, 0}},
        {"up 45 facing +z", 180, 45, {0, 0.70710678f, 0.70710678f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        util::Camera cam;
        cam.rotateYaw(c.yaw);
        cam.rotatePitch(c.degrees);
        expect_vec3_near(cam.dir, c.expected);
    }
}

// The view stops at 89 degrees from the horizontal: a turn that would go further is cut there, so the
// view never reaches the vertical, never flips over, and the right vector never vanishes.
TEST(Camera, pitch_stops_short_of_the_vertical) {
    struct Case {
        std::string name;
        float start;
        float degrees;
        float expected;
    };
    const std::vector<Case> cases = {
        {"straight up from level", 0, 90, 89},
        {"straight down from level", 0, -90, -89},
        {"past the vertical", 0, 135, 89},
        {"far past the vertical downwards", 0, -200, -89},
        {"up 20 from 80", 80, 20, 89},
        {"down 20 from -80", -80, -20, -89},
        {"back down from the limit", 89, -30, 59},
        {"back up from the lower limit", -89, 30, -59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        util::Camera cam;
        cam.dir = from_degrees(30, c.start);
        cam.rotatePitch(c.degrees);
        EXPECT_NEAR(elevation(cam.dir), c.expected, 1e-3f);
        // Still facing the same way: yaw 30 degrees right of -z.
        EXPECT_GT(-cam.dir.z, 0);
        EXPECT_NEAR(std::atan2(cam.dir.x, -cam.dir.z), glm::radians(30.0f), 1e-4f);
        EXPECT_GT(glm::length(cam.rightVector()), 0.017f); // cos(89 degrees)
    }
}

TEST(Camera, many_small_pitches_never_flip_the_view) {
    util::Camera cam;
    for (int i = 0; i < 50; ++i) {
        cam.rotatePitch(7);
        ASSERT_LE(elevation(cam.dir), 89.001f);
        ASSERT_LT(cam.dir.z, 0);
    }
    for (int i = 0; i < 50; ++i) {
        cam.rotatePitch(-7);
        ASSERT_GE(elevation(cam.dir), -89.001f);
        ASSERT_LT(cam.dir.z, 0);
    }
    EXPECT_NEAR(elevation(cam.dir), -89, 1e-3f);
}

// A view set from outside beyond the limit is not pulled back, only kept from going further out.
TEST(Camera, view_set_beyond_the_limit_may_only_come_back) {
    util::Camera cam;
    cam.dir = from_degrees(0, 89.5f);
    const glm::vec3 before = cam.dir;
    cam.rotatePitch(5);
    EXPECT_EQ(cam.dir, before);
    cam.rotatePitch(0);
    EXPECT_EQ(cam.dir, before);
    cam.rotatePitch(-10);
    EXPECT_NEAR(elevation(cam.dir), 79.5f, 1e-3f);
}

// Looking exactly along up leaves no axis to tilt about: the pitch does nothing rather than making
// the direction NaN; a yaw leaves a vertical view vertical.
TEST(Camera, vertical_view_survives_turns) {
    for (const float y : {1.0f, -1.0f}) {
        SCOPED_TRACE(y);
        util::Camera cam;
        cam.dir = glm::vec3(0, y, 0);
        cam.rotatePitch(-10);
        cam.rotatePitch(10);
        cam.rotateYaw(33);
        expect_vec3_near(cam.dir, {0, y, 0});
        EXPECT_FALSE(std::isnan(cam.dir.x) || std::isnan(cam.dir.y) || std::isnan(cam.dir.z));
    }
}

TEST(Camera, turns_keep_up_and_the_length_of_dir) {
    util::Camera cam;
    const float turns[][2] = {{13, 7}, {-40, -22}, {170, 50}, {3, -80}, {-91, 10}, {0.5f, 0.25f}};
    for (int round = 0; round < 20; ++round) {
        for (const auto& t : turns) {
            cam.rotateYaw(t[0]);
            cam.rotatePitch(t[1]);
        }
    }
    EXPECT_EQ(cam.up, glm::vec3(0, 1, 0));
    EXPECT_NEAR(glm::length(cam.dir), 1.0f, 1e-4f);
}

TEST(Camera, right_vector_is_horizontal_and_scaled_by_the_elevation_cosine) {
    util::Camera cam;
    cam.rotateYaw(90);
    expect_vec3_near(cam.rightVector(), {0, 0, 1});
    cam.rotatePitch(60);
    expect_vec3_near(cam.rightVector(), {0, 0, 0.5f});
}

} // namespace
