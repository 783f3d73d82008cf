// ZIB V3: builds the game in a fixed order, runs the fixed-step loop until Escape, a closed window,
// SIGINT or SIGTERM, and tears everything down in reverse, the window last. A start-up failure is
// reported on standard error and ends the program with status 1 after what was built has been
// destroyed. Once the game begins to shut down, the process ends within a few seconds, whatever
// teardown runs into. With a saved world, the world file is opened (or refused) before the window,
// and everything is written to it before the game ends; a failure to write it ends the game with
// status 1. A lost display ends the game at once with status 1, after the world was written, also when
// it is noticed by a write to the dead connection (SIGPIPE is ignored).
// Joined to a server (--connect), the server is joined before the window, so that a refusal costs
// nothing, and a connection that ends ends the game with status 1.
// With --menu, the window opens on the menu, and each world played from it runs the same game in the
// same window; leaving it (the pause menu's way out, or a connection that ends) closes the world or the
// server's link as quitting does and comes back to the menu, where what went wrong is shown in the words
// the game would print.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "application.hpp"
#include "client/game_link.hpp"
#include "client/server_address.hpp"
#include "client/server_session.hpp"
#include "game/block_editing.hpp"
#include "game/chat_feature.hpp"
#include "game/crossing_report.hpp"
#include "game/display_loss.hpp"
#include "game/game_feature.hpp"
#include "game/game_options.hpp"
#include "game/hud.hpp"
#include "game/joined_world.hpp"
#include "game/password_source.hpp"
#include "game/pause_key.hpp"
#include "game/smooth_view.hpp"
#include "game/view_grant.hpp"
#include "game/world_keeping.hpp"
#include "menu/disk_worker.hpp"
#include "menu/imgui_host.hpp"
#include "menu/menu_model.hpp"
#include "menu/menu_pages.hpp"
#include "menu/settings_writer.hpp"
#include "net/known_servers.hpp"
#include "process/broken_pipes.hpp"
#include "process/freed_memory.hpp"
#include "process/shutdown_deadline.hpp"
#include "process/stop_signals.hpp"
#include "rendering/cube_scene.hpp"
#include "rendering/debug_output.hpp"
#include "world/fixed_step.hpp"

namespace {

// How long joining may take: the server hashes the password on purpose slowly, about half a second.
constexpr auto join_time = std::chrono::seconds(10);

// Joins the server of --connect, before the window: a refusal costs nothing and says why in one line.
client::server_session join_server(const game_options& options, const std::filesystem::path& pin_file) {
    const client::server_address address = client::parse_server_address(*options.connect);
    const std::string password =
        password_source::read_password(options.password_file, *options.name, address.host, std::cerr);
    return client::server_session::join(address, *options.name, password, pin_file,
                                        client::clock::now() + join_time,
                                        view_distance_asked(options.view_distance));
}

// What a game started from the menu shares with it, and what it tells the menu when it ends.
struct from_menu {
    util::glfw_window& window;
    menu::imgui_host& widgets;
    menu::menu_model& model;
    menu::settings_writer& settings;
    menu::disk_worker& disk;
    // The server joined in the menu.
    std::optional<client::server_session> joined;
    // The world opened in the menu, off its frame thread.
    std::unique_ptr<world_save::saved_world> opened;
    // Why play ended, when not by leaving it: the words the game prints.
    std::optional<std::string> ended;
};

// One step of a paused joined game: the body stands with no key held, under the same physics as the
// server's, so that the server hears from it and neither cuts it as silent nor corrects it.
void idle_step(application& app, float dt) {
    app.player.lowest_feet = zib::lowest_feet(app.world.ground);
    app.player.update(dt);
}

// Plays one game: in a window of its own, or from the menu in the menu's window.
int run_game(const game_options& options, const std::filesystem::path& pin_file, from_menu* in_menu = nullptr) {
    // Monotonic: a change of the wall clock must neither freeze the game nor run a burst of steps.
    using clock = std::chrono::steady_clock;
    clock::time_point old_time = clock::now();

    // Before the window, so that a refused file costs nothing; destroyed after the loop and the
    // application, with a last write.
    // The land: a kept world's own, a joined world's the server's, else the one chosen. Only what the
    // command line itself says must agree with a world's (land_choice.hpp).
    const voxel_grid::land_choice land_choice = land_choice_of(options, voxel_grid::drawn_seed());
    voxel_grid::land ground = land_choice.fresh;
    std::unique_ptr<world_save::saved_world> saved;
    if (in_menu && in_menu->opened)
        saved = std::move(in_menu->opened);
    else if (options.world)
        saved = std::make_unique<world_save::saved_world>(*options.world, land_choice);
    if (saved)
        ground = saved->land();
    std::optional<client::server_session> session;
    if (in_menu && in_menu->joined) {
        session = std::move(in_menu->joined);
        in_menu->joined.reset();
    } else if (options.connect) {
        session = join_server(options, pin_file);
    }
    if (session) {
        ground = session->welcome().ground;
        if (const auto contradiction = voxel_grid::land_contradiction(ground, land_choice))
            throw std::runtime_error("the world of the server " + *options.connect + " is " +
                                     voxel_grid::land_phrase(ground) + "; " + *contradiction);
    }
    // The classic land is the game's own and says nothing; another is told with its seed, which makes
    // the same land again.
    if (ground.kind != voxel_grid::land_kind::classic)
        std::cout << voxel_grid::land_line(ground) << std::endl;

    const frame_look look = options.shading ? frame_look::shaded : frame_look::plain;
    int view_distance = options.view_distance;
    if (session) {
        view_distance = view_distance_drawn(options.view_distance, session->welcome().view_distance);
        if (view_distance < options.view_distance)
            std::cout << "The server keeps " << view_distance << " chunks around a player: the view reaches "
                      << view_distance << ", not " << options.view_distance << "." << std::endl;
    }
    const application_settings settings{view_distance, static_cast<std::size_t>(options.worker_threads), look,
                                        ground};
    std::optional<application> made;
    if (in_menu)
        made.emplace(in_menu->window, settings);
    else
        made.emplace(settings);
    application& app = *made;
    const shutdown_deadline::armed_on_unwinding deadline("tearing the window down after a start-up failure");
    // Registered after the GL driver's own exit handlers, so it runs before them, on every way out of
    // the process through exit(): a return from main, or a library ending the game from inside the loop.
    static const bool exit_deadline [[maybe_unused]] =
        std::atexit([] { shutdown_deadline::arm("in the exit handlers of the process"); }) == 0;
    install_debug_reporter();
    app.follow_framebuffer_size();
    app.window.centre_mouse();

    const texture_table textures = load_cube_textures(look);
    const cube_scene scene;
    app.on_left_click_fn = break_block;
    app.on_right_click_fn = place_block;

    // Each option adds its feature. Made after the textures and the scene, the features go before
    // them and the window.
    // The link to the server goes after the application, whose world it fills, and before the features.
    std::optional<client::game_link> link;
    game_features features;
    if (session) {
        const glm::vec3 start = session->welcome().position;
        link.emplace(std::move(*session), app.world);
        features.add<joined_world>(app, *link, start);
        if (options.chat_lines > 0)
            features.add<chat_feature>(app, *link, static_cast<std::size_t>(options.chat_lines));
    }
    if (saved)
        features.add<world_keeping>(app, *saved);
    // Alone and new to the world, the body starts at the land's spawn: looked for once the saved chunks
    // are a source of the grid, so that what was built there counts and no chunk is generated in place
    // of a kept one.
    if (!session && !(saved && saved->player()))
        app.place_at_spawn();
    if (options.hud)
        features.add<hud_feature>(textures);
    if (options.smooth)
        features.add<smooth_view_feature>();
    if (options.report_crossings)
        features.add<crossing_report>(std::cerr);
    // Last: the chat's line keeps its own Escape.
    pause_key* const pausing = in_menu ? &features.add<pause_key>() : nullptr;
    // A display lost while the game plays ends it at once, after the features kept what they must.
    const display_loss_guard on_display_loss([&features, &app] { features.abandon(app); });

    clock::time_point new_time = clock::now();
    std::chrono::nanoseconds delta_time = new_time - old_time;
    const float startup_time = to_microseconds(delta_time);
    std::cout << "app took " << startup_time / 1000 << " milliseconds to start." << std::endl;
    std::cout << "physics_step set to: " << physics_step << std::endl;

    features.begin(app);
    step_accumulator steps;
    bool paused = false;
    bool leaving = false;
    while (!leaving && !app.window.exit_requested() && app.run && stop_signals::received() == 0) {
        old_time = new_time;
        new_time = clock::now();
        delta_time = new_time - old_time;
        features.begin_frame(app);
        if (!paused) {
            steps.advance(delta_time, [&app, &features](float dt) {
                features.before_step(app);
                app.update(dt);
                features.after_step(app);
            });
        } else if (link) {
            // Alone, a paused world stands still; a server's goes on, and hears from the body each step.
            steps.advance(delta_time, [&app, &features](float dt) {
                features.before_step(app);
                const bool taken = app.keyboard_taken;
                app.keyboard_taken = true;
                idle_step(app, dt);
                features.after_step(app);
                app.keyboard_taken = taken;
            });
        }
        features.after_steps(app);

        // Nothing is drawn into a window the user has closed; the loop ends before the next pass.
        if (!app.window.is_open()) {
            app.window.request_exit();
            continue;
        }
        app.cam.pos = app.player.eye_point();
        features.place_camera(app, steps.temporal_accumulator);
        app.render(scene.cubeShader, scene.cubeVao, textures);
        features.draw_overlay(app);
        if (pausing) {
            if (!paused && pausing->take_pause_asked()) {
                paused = true;
                features.pause(app);
                in_menu->model.go(menu::page::paused);
            }
            if (paused) {
                in_menu->widgets.begin();
                const menu::action chosen = menu::draw_menu(in_menu->model);
                in_menu->widgets.draw();
                const bool escape = in_menu->model.shown() == menu::page::paused && pausing->resume_asked(app);
                if (escape || std::holds_alternative<menu::resume_play>(chosen)) {
                    paused = false;
                    // From the centre, as at the start: the first step turns by nothing, and a captured
                    // cursor starts where the game warps it.
                    app.window.centre_mouse();
                    features.resume(app);
                }
                leaving = std::holds_alternative<menu::leave_play>(chosen);
            } else {
                in_menu->widgets.drop_input();
            }
            in_menu->settings.serve(in_menu->model);
            in_menu->disk.serve(in_menu->model);
        }
        app.window.swap_buffers();
        features.after_frame(app);
    }
    shutdown_deadline::arm(in_menu ? "leaving the world for the menu" : "tearing the game down");
    // Before quitting, which leaves the server and so closes the link.
    const bool link_lost = link && !link->open();
    const int status = features.quit(app);
    if (in_menu) {
        if (link_lost)
            in_menu->ended = link->failure().value_or("the connection to the server ended");
        else if (saved && saved->failure())
            in_menu->ended = *saved->failure();
    }
    return status;
}

// The menu's settings as the options have them, and the options a game from the menu plays with.
menu::menu_settings settings_of(const game_options& options) {
    return {options.view_distance, options.shading, options.smooth, options.hud};
}

game_options with_settings(game_options options, const menu::menu_settings& chosen) {
    options.view_distance = chosen.view_distance;
    options.shading = chosen.shading;
    options.smooth = chosen.smooth;
    options.hud = chosen.hud;
    // The menu's world and server are the ones chosen in it; nothing typed at start is held against them.
    options.world.reset();
    options.connect.reset();
    options.land_on_command_line = false;
    options.seed_on_command_line = false;
    return options;
}

// The game's --menu: the menu in one window until Quit, a closed window or a stop signal; each world or
// server chosen is played in that window, and leaving it comes back here. The settings changed in it are
// written on a thread of their own, the last of them before this returns; the worlds and the servers
// joined before are listed, and worlds deleted, on another.
int run_menu(const game_options& options, const std::filesystem::path& pin_file,
             const menu::menu_places& places) {
    util::glfw_window window;
    const shutdown_deadline::armed_on_unwinding deadline("closing the menu after a failure");
    menu::imgui_host widgets(window.glfw_handle());
    menu::menu_model model(places, settings_of(options));
    // Destroyed after the loop, once the last change is written.
    menu::settings_writer settings(places.settings);
    // Destroyed after the loop, once a deletion confirmed is done.
    menu::disk_worker disk;
    model.name = options.name.value_or("");
    model.address = options.connect.value_or("");
    // Joining waits on the server (which hashes the password on purpose slowly): on a thread of its own,
    // so the menu keeps drawing.
    std::future<client::server_session> joining;

    // Opening a world reads its file, all of it: on a thread of its own too. The options to play it with
    // wait beside it.
    std::future<std::unique_ptr<world_save::saved_world>> opening;
    game_options to_open;

    const auto play = [&](game_options chosen, std::optional<client::server_session> joined,
                          std::unique_ptr<world_save::saved_world> opened, menu::page back) {
        from_menu shared{window, widgets, model, settings, disk, std::move(joined), std::move(opened), std::nullopt};
        try {
            run_game(chosen, pin_file, &shared);
            shutdown_deadline::disarm();
            if (shared.ended)
                model.show_failure(back, *shared.ended);
            else
                model.go(back);
        } catch (const std::exception& failure) {
            shutdown_deadline::disarm();
            // On standard error as well, as a game without the menu ends with it.
            std::cerr << "zib: " << failure.what() << std::endl;
            model.show_failure(back, failure.what());
        }
        glfwSetInputMode(window.glfw_handle(), GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        // The game's GL objects are gone: nothing of theirs stays bound for the widgets to put back.
        glUseProgram(0);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    };

    while (window.is_open() && !window.exit_requested() && stop_signals::received() == 0) {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window.glfw_handle(), &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.12f, 0.14f, 0.18f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        widgets.begin();
        const menu::action chosen = menu::draw_menu(model);
        widgets.draw();
        window.swap_buffers();
        settings.serve(model);
        disk.serve(model);

        if (joining.valid() && joining.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            std::optional<client::server_session> joined;
            try {
                joined.emplace(joining.get());
            } catch (const std::exception& refused) {
                std::cerr << "zib: " << refused.what() << std::endl;
                model.show_failure(menu::page::join, refused.what());
            }
            if (joined) {
                game_options to_join = with_settings(options, model.settings());
                to_join.connect = model.address;
                to_join.name = model.name;
                play(to_join, std::move(joined), nullptr, menu::page::join);
            }
        }
        if (opening.valid() && opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            model.world_opened();
            std::unique_ptr<world_save::saved_world> opened;
            try {
                opened = opening.get();
            } catch (const std::exception& refused) {
                // As a game refused the world at its start says it.
                std::cerr << "zib: " << refused.what() << std::endl;
                model.show_failure(menu::page::worlds, refused.what());
            }
            if (opened)
                play(to_open, std::nullopt, std::move(opened), menu::page::worlds);
        }
        if (std::holds_alternative<menu::quit_game>(chosen))
            break;
        if (const auto* world = std::get_if<menu::open_world>(&chosen)) {
            game_options alone = with_settings(options, model.settings());
            alone.world = world->file.string();
            if (world->fresh) {
                alone.land = std::string(voxel_grid::land_name(world->land));
                alone.seed = world->seed;
            }
            opening = std::async(std::launch::async, [file = world->file,
                                                      choice = land_choice_of(alone, voxel_grid::drawn_seed())] {
                return std::make_unique<world_save::saved_world>(file, choice);
            });
            to_open = std::move(alone);
        }
        if (const auto* server = std::get_if<menu::join_server>(&chosen)) {
            joining = std::async(std::launch::async, [server = *server, pin_file,
                                                      view = model.settings().view_distance] {
                return client::server_session::join(client::parse_server_address(server.address), server.name,
                                                    server.password, pin_file, client::clock::now() + join_time,
                                                    view_distance_asked(view));
            });
        }
    }
    shutdown_deadline::arm("closing the menu");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    broken_pipes::ignore();
    keep_freed_memory_for_reuse();
    // The one place the environment is read: where the user's settings file and pinned server keys lie.
    const char* const home = std::getenv("HOME");
    const command_line command = parse_command_line(
        argc, argv, std::cout, std::cerr, default_settings_file(std::getenv("XDG_CONFIG_HOME"), home));
    const char* const data_home = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path pin_file =
        net::known_servers_path(data_home ? data_home : "", home ? home : "");
    if (!command.options)
        return command.exit_status;
    stop_signals::install();
    try {
        if (command.options->menu)
            return run_menu(*command.options, pin_file,
                            {pin_file.parent_path() / "worlds", pin_file, command.options->settings_file});
        return run_game(*command.options, pin_file);
    } catch (const std::exception& failure) {
        // Reached after every object run_game built has been destroyed, the window last.
        std::cerr << "zib: " << failure.what() << std::endl;
        return 1;
    }
}
