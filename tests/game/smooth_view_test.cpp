// Smooth motion with real X input: mouse look applied every frame from a captured cursor, losing no
// motion however fast or slow the hand and however slow the frames, and the camera drawn between the
// body's last two steps.

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "app_scene.hpp"
#include "game/smooth_view.hpp"
#include "x_input.hpp"

namespace {

class smooth_view_GLTest : public ::testing::Test {
protected:
    app_test::running_game game;
    application& app = game.app;
    x_input::fake_input input;
    smooth_view smooth{app.window.glfw_handle()};
    // The view's turn to the right since the test began, in degrees, summed frame by frame.
    double turned = 0.0;

    void SetUp() override { app.mouse_look_each_step = false; }

    // One frame of the game's loop: the look, then the frame whose swap gathers the next events.
    void frame() {
        const glm::vec3 before = app.cam.dir;
        smooth.look(app.cam);
        turned += yaw_between(before, app.cam.dir);
        game.frame();
    }

    // Frames until the motion sent so far has all arrived: two frames in a row that turn nothing.
    void settle() {
        for (int quiet = 0, frames = 0; quiet < 2 && frames < 200; ++frames) {
            const double was = turned;
            frame();
            quiet = turned == was ? quiet + 1 : 0;
        }
    }

    // Clockwise seen from above, as the game's yaw turns; each frame's turn is well under 180 degrees.
    static double yaw_between(const glm::vec3& from, const glm::vec3& to) {
        const double a = std::atan2(static_cast<double>(from.z), static_cast<double>(from.x));
        const double b = std::atan2(static_cast<double>(to.z), static_cast<double>(to.x));
        double d = glm::degrees(b - a);
        while (d > 180.0)
            d -= 360.0;
        while (d < -180.0)
            d += 360.0;
        return d;
    }
};

} // namespace

TEST_F(smooth_view_GLTest, large_motion_turns_the_view_by_all_of_it_at_any_frame_rate) {
    const struct {
        const char* name;
        int moves_per_frame;
        std::chrono::milliseconds frame_time;
    } cases[] = {{"a move a frame, as fast as frames go", 1, std::chrono::milliseconds(0)},
                 {"ten moves a frame, 10 frames a second", 10, std::chrono::milliseconds(100)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        turned = 0.0;
        // 10,000 pixels to the right in 100 moves: 1,000 degrees.
        for (int sent = 0; sent < 100;) {
            for (int i = 0; i < c.moves_per_frame; ++i, ++sent)
                input.move_by(100, 0);
            std::this_thread::sleep_for(c.frame_time);
            frame();
        }
        settle();
        EXPECT_NEAR(turned, 1000.0, 10.0);
    }
}

TEST_F(smooth_view_GLTest, a_pixel_a_frame_turns_the_view_too) {
    settle();
    turned = 0.0;
    for (int i = 0; i < 300; ++i) {
        input.move_by(1, 0);
        frame();
    }
    settle();
    EXPECT_NEAR(turned, 30.0, 0.3);
}

TEST(smooth_view, the_camera_is_drawn_on_the_segment_between_the_last_two_steps) {
    const glm::vec3 before(1.0f, 2.0f, -3.0f);
    const glm::vec3 after(1.5f, 2.25f, -3.5f);
    const struct {
        float unstepped_ms;
        float share;
    } cases[] = {{0.0f, 0.0f}, {physics_step / 4, 0.25f}, {physics_step / 2, 0.5f}, {physics_step, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unstepped_ms);
        const glm::vec3 drawn = smooth_view::drawn_eye(before, after, c.unstepped_ms);
        const glm::vec3 expected = before + (after - before) * c.share;
        EXPECT_LT(glm::distance(drawn, expected), 1e-6f);
    }
}
