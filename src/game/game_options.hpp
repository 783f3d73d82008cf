#pragma once
// The command line: one plain struct of settings, filled once in main and handed to what needs it.
// Without options the game is exactly the one the README's controls describe; each option adds to it.

#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#ifndef ZIB_VERSION
#define ZIB_VERSION "unknown"
#endif

struct game_options {
    // Mouse look every frame with the cursor captured, and the camera drawn between the body's steps.
    bool smooth = false;
    // A crosshair, an outline of the cube a click would break, and the cube a right click places.
    bool hud = false;
    // Chunks drawn around the player's chunk, horizontally; 2 is the game's own view.
    int view_distance = 2;
    // The saved world to play and keep: created when missing; none keeps nothing.
    std::optional<std::string> world;
    // Threads that generate chunks and build their meshes while the game draws.
    int worker_threads = default_worker_threads();

    // One core is left to the frame thread and the GL driver's own threads.
    static int default_worker_threads() {
        const unsigned cores = std::thread::hardware_concurrency();
        return cores > 2 ? static_cast<int>(cores) - 1 : 1;
    }
};

// What the command line asks for: a game with these options, or an exit with this status at once
// (0 after --help or --version; 2 after a bad command line, with the usage on standard error).
struct command_line {
    std::optional<game_options> options;
    int exit_status = 0;
};

inline command_line parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err) {
    game_options options;
    CLI::App cli("ZIB V3: a small first-person voxel sandbox.", "zib");
    cli.set_version_flag("--version", std::string("zib ") + ZIB_VERSION, "Print the version and exit");
    cli.set_help_flag("-h,--help", "Print this help and exit");
    cli.add_flag("--smooth", options.smooth,
                 "Smooth motion: the cursor is captured, the mouse turns the view every frame (0.1 degree "
                 "per pixel) and the camera moves between the 30 physics steps a second");
    cli.add_flag("--hud", options.hud,
                 "Show a crosshair, an outline of the cube a left click breaks and the cube a right click "
                 "places");
    cli.add_option("--view-distance", options.view_distance,
                   "Chunks of 16 cubes drawn around the player's chunk, horizontally (1 to 32; default 2). "
                   "Upward and downward the view reaches 2 chunks, or 1 at a distance of 1")
        ->check(CLI::Range(1, 32))
        ->option_text("N");
    cli.add_option("--world", options.world,
                   "Play the world kept in FILE and keep every change in it (an SQLite file, created if "
                   "missing; its folder must exist)")
        ->option_text("FILE");
    cli.add_option("--worker-threads", options.worker_threads,
                   "Threads that generate terrain and build chunk meshes while the game draws (1 to 64; "
                   "default: one less than the cores, at least 1)")
        ->check(CLI::Range(1, 64))
        ->option_text("N");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << cli.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n';
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        err << "zib: " << error.what() << "\n\n" << cli.help();
        return {std::nullopt, 2};
    }
    return {options, 0};
}
