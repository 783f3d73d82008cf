// ZIB V3: builds the game in a fixed order, runs the fixed-step loop until Escape, a closed window,
// SIGINT or SIGTERM, and tears everything down in reverse, the window last. A start-up failure is
// reported on standard error and ends the program with status 1 after what was built has been
// destroyed. Once the game begins to shut down, the process ends within a few seconds, whatever
// teardown runs into. With a saved world, the world file is opened (or refused) before the window,
// and everything is written to it before the game ends; a failure to write it ends the game with
// status 1.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "application.hpp"
#include "game/block_editing.hpp"
#include "rendering/cube_scene.hpp"
#include "rendering/debug_output.hpp"
#include "world/fixed_step.hpp"
#include "process/freed_memory.hpp"
#include "game/game_options.hpp"
#include "game/hud.hpp"
#include "process/shutdown_deadline.hpp"
#include "game/smooth_view.hpp"
#include "process/stop_signals.hpp"
#include "game/world_keeping.hpp"

namespace {

int run_game(const game_options& options) {
    // Monotonic: a change of the wall clock must neither freeze the game nor run a burst of steps.
    using clock = std::chrono::steady_clock;
    clock::time_point old_time = clock::now();

    // Before the window, so that a refused file costs nothing; destroyed after the loop and the
    // application, with a last write.
    std::optional<world_save::saved_world> saved;
    if (options.world)
        saved.emplace(*options.world);

    application app;
    app.drawn_range = voxel_grid::view_range::for_view_distance(options.view_distance);
    app.batched_frame.use_worker_threads(static_cast<std::size_t>(options.worker_threads));
    const shutdown_deadline::armed_on_unwinding deadline("tearing the window down after a start-up failure");
    // Registered after the GL driver's own exit handlers, so it runs before them, on every way out of
    // the process through exit(): a return from main, or a library ending the game from inside the loop
    // (Xlib does when the X connection is lost).
    std::atexit([] { shutdown_deadline::arm("in the exit handlers of the process"); });
    install_debug_reporter();
    app.follow_framebuffer_size();
    app.window.centre_mouse();

    const texture_table textures = load_cube_textures();
    const cube_scene scene;
    std::optional<hud> overlay;
    if (options.hud) {
        overlay.emplace();
        app.draw_overlay_fn = [&overlay, &textures](const application& a) { overlay->draw(a, textures); };
    }

    app.on_left_click_fn = break_block;
    app.on_right_click_fn = place_block;
    if (saved)
        keep_world_in(app, *saved);
    // A failure to write the world is told once, when it first happens; the game goes on and the
    // writer tries again with the next changes.
    std::optional<std::string> told_failure;
    const auto tell_failure = [&saved, &told_failure] {
        std::optional<std::string> failure = saved->failure();
        if (failure && failure != told_failure)
            std::cerr << "zib: " << *failure << std::endl;
        told_failure = std::move(failure);
    };

    clock::time_point new_time = clock::now();
    std::chrono::nanoseconds delta_time = new_time - old_time;
    const float startup_time = to_microseconds(delta_time);
    std::cout << "app took " << startup_time / 1000 << " milliseconds to start." << std::endl;
    std::cout << "physics_step set to: " << physics_step << std::endl;

    std::optional<smooth_view> smooth;
    if (options.smooth) {
        smooth.emplace(app.window.glfw_handle());
        app.mouse_look_each_step = false;
    }
    glm::vec3 eye_before_step = app.player.eye_point();

    step_accumulator steps;
    while (!app.window.exit_requested() && app.run && stop_signals::received() == 0) {
        old_time = new_time;
        new_time = clock::now();
        delta_time = new_time - old_time;
        if (smooth)
            smooth->look(app.cam);
        steps.advance(delta_time, [&app, &eye_before_step, &saved](float dt) {
            eye_before_step = app.player.eye_point();
            app.update(dt);
            if (saved)
                saved->save_player(player_state_of(app));
        });
        if (saved)
            tell_failure();

        // Nothing is drawn into a window the user has closed; the loop ends before the next pass.
        if (!app.window.is_open()) {
            app.window.request_exit();
            continue;
        }
        app.cam.pos = smooth ? smooth_view::drawn_eye(eye_before_step, app.player.eye_point(),
                                                      steps.temporal_accumulator)
                             : app.player.eye_point();
        app.display(scene.cubeShader, scene.cubeVao, textures);
    }
    shutdown_deadline::arm("tearing the game down");
    if (saved) {
        saved->save_player(player_state_of(app));
        saved->flush();
        if (const auto failure = saved->failure()) {
            std::cerr << "zib: " << *failure << std::endl;
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    keep_freed_memory_for_reuse();
    const command_line command = parse_command_line(argc, argv, std::cout, std::cerr);
    if (!command.options)
        return command.exit_status;
    stop_signals::install();
    try {
        return run_game(*command.options);
    } catch (const std::exception& failure) {
        // Reached after every object run_game built has been destroyed, the window last.
        std::cerr << "zib: " << failure.what() << std::endl;
        return 1;
    }
}
