#pragma once
// Smooth motion, the game's --smooth: the view turns every frame by the mouse's motion, 0.1 degree a
// pixel with fractions kept, read from a captured cursor (hidden, with raw motion where the system
// offers it), so no motion is lost to a warp and a slow hand turns the view too; and the camera is
// drawn at the body's eye point interpolated between its last two 30 Hz steps, so walking looks as
// smooth as the frame rate allows. The steps and all they compute stay as they are.

#include <algorithm>
#include <optional>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "application.hpp"
#include "game/game_feature.hpp"
#include "world/fixed_step.hpp"
#include "util/camera.hpp"

class smooth_view {
public:
    static constexpr double degrees_per_pixel = 0.1;

    // Captures the window's cursor; the first turn is measured from where it is now.
    explicit smooth_view(GLFWwindow* window) : window(window) {
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
        if (glfwRawMouseMotionSupported() == GLFW_TRUE)
            glfwSetInputMode(window, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
        glfwGetCursorPos(window, &last_cursor.x, &last_cursor.y);
    }

    // Turns the camera by all motion gathered since the last call. The captured cursor's position is
    // unbounded and kept in double, so the differences lose nothing.
    void look(util::Camera& cam) {
        glm::dvec2 cursor{0.0, 0.0};
        glfwGetCursorPos(window, &cursor.x, &cursor.y);
        const glm::dvec2 moved = cursor - last_cursor;
        last_cursor = cursor;
        if (moved.x != 0.0)
            cam.rotateYaw(static_cast<float>(moved.x * degrees_per_pixel));
        if (moved.y != 0.0)
            cam.rotatePitch(static_cast<float>(-moved.y * degrees_per_pixel));
    }

    // Where the camera is drawn: from the eye before the latest step towards the eye after it, as far
    // as the time not yet stepped reaches into the next step. The picture is thus up to one step
    // behind the body, never ahead of it.
    static glm::vec3 drawn_eye(const glm::vec3& before_step, const glm::vec3& after_step,
                               float unstepped_ms) {
        const float share = std::clamp(unstepped_ms / physics_step, 0.0f, 1.0f);
        return glm::mix(before_step, after_step, share);
    }

private:
    GLFWwindow* window;
    glm::dvec2 last_cursor{0.0, 0.0};
};

// The game's --smooth: from the first frame on, the view turns every frame instead of every step, and
// the camera is drawn between the eye points before and after the latest step. Paused, the cursor is
// free and the view stays.
class smooth_view_feature : public game_feature {
public:
    void begin(application& app) override {
        view.emplace(app.window.glfw_handle());
        app.mouse_look_each_step = false;
        eye_before_step = app.player.eye_point();
    }

    void begin_frame(application& app) override {
        if (view)
            view->look(app.cam);
    }

    // The pause menu needs the cursor; play takes it again, measuring from where it is then.
    void pause(application& app) override {
        view.reset();
        glfwSetInputMode(app.window.glfw_handle(), GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }
    void resume(application& app) override { view.emplace(app.window.glfw_handle()); }

    void before_step(application& app) override { eye_before_step = app.player.eye_point(); }

    void place_camera(application& app, float unstepped_ms) override {
        app.cam.pos = smooth_view::drawn_eye(eye_before_step, app.player.eye_point(), unstepped_ms);
    }

private:
    std::optional<smooth_view> view;
    glm::vec3 eye_before_step{0.0f};
};
