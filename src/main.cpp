// ZIB V3: builds the game in a fixed order, runs the fixed-step loop until Escape or a closed window,
// and tears everything down in reverse, the window last. A start-up failure is reported on standard
// error and ends the program with status 1 after what was built has been destroyed.

#include <chrono>
#include <exception>
#include <iostream>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "application.hpp"
#include "block_editing.hpp"
#include "cube_scene.hpp"
#include "debug_output.hpp"
#include "fixed_step.hpp"

namespace {

// The viewport follows the window; the camera's aspect ratio and the window's size member do not.
void on_window_resize(GLFWwindow* /*window*/, int width, int height) {
    glViewport(0, 0, width, height);
}

int run_game() {
    // Monotonic: a change of the wall clock must neither freeze the game nor run a burst of steps.
    using clock = std::chrono::steady_clock;
    clock::time_point old_time = clock::now();

    application app;
    install_debug_reporter();
    glfwSetWindowSizeCallback(app.window.glfw_handle(), on_window_resize);
    // GLFW does not report the size at registration; set the viewport once now.
    on_window_resize(app.window.glfw_handle(), app.window.size.x, app.window.size.y);
    app.window.centre_mouse();

    const texture_table textures = load_cube_textures();
    const cube_scene scene;

    app.on_left_click_fn = break_block;
    app.on_right_click_fn = place_block;

    clock::time_point new_time = clock::now();
    std::chrono::nanoseconds delta_time = new_time - old_time;
    const float startup_time = to_microseconds(delta_time);
    std::cout << "app took " << startup_time / 1000 << " milliseconds to start." << std::endl;
    std::cout << "physics_step set to: " << physics_step << std::endl;

    step_accumulator steps;
    while (!app.window.exit_requested() && app.run) {
        old_time = new_time;
        new_time = clock::now();
        delta_time = new_time - old_time;
        steps.advance(delta_time, [&app](float dt) { app.update(dt); });

        // Nothing is drawn into a window the user has closed; the loop ends before the next pass.
        if (!app.window.is_open()) {
            app.window.request_exit();
            continue;
        }
        app.cam.pos = app.player.eye_point();
        app.display(scene.cubeShader, scene.cubeVao, textures);
    }
    return 0;
}

} // namespace

int main() {
    try {
        return run_game();
    } catch (const std::exception& failure) {
        // Reached after every object run_game built has been destroyed, the window last.
        std::cerr << "zib: " << failure.what() << std::endl;
        return 1;
    }
}
