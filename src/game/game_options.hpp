#pragma once
// The command line: one plain struct of settings, filled once in main and handed to what needs it,
// from the options and from the settings file they may also be kept in.
// Without options the game is exactly the one the README's controls describe; each option adds to it.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "threading/usable_cpus.hpp"
#include "world/land_choice.hpp"

#ifndef ZIB_VERSION
#define ZIB_VERSION "unknown"
#endif

struct game_options {
    // Mouse look every frame with the cursor captured, and the camera drawn between the body's steps.
    bool smooth = false;
    // A crosshair, an outline of the cube a click would break, and the cube a right click places.
    bool hud = false;
    // Faces lit by direction, corners darkened by their neighbours, land fading into a sky, mipmaps.
    bool shading = false;
    // Chunks drawn around the player's chunk, horizontally; 2 is the game's own view.
    int view_distance = 2;
    // The saved world to play and keep: created when missing; none keeps nothing.
    std::optional<std::string> world;
    // Threads that generate chunks and build their meshes while the game draws.
    int worker_threads = default_worker_threads();
    // The server to join, HOST or HOST:PORT as typed (read where the connection is made); none plays
    // alone. A joined game keeps its world on the server, so it never comes with a world file.
    std::optional<std::string> connect;
    // The name to join as; needed with connect, unused without (a settings file may keep it).
    std::optional<std::string> name;
    // A line on standard error after each crossing into another chunk: how long until every chunk in
    // range had its mesh (what the walking benchmark reads).
    bool report_crossings = false;
    // Where the password for joining is read; without it, it is asked for at the terminal. Never the
    // password itself: a command line is seen by every user of the machine.
    std::optional<std::string> password_file;
    // Chat lines shown for 10 s in a joined game; 0 turns the chat off (no line to type, no list).
    int chat_lines = 8;
    // The land a new world is made of (a name land_named knows), and its seed; none draws one. An
    // existing world, and a joined one, keep their own land: only what the command line itself says of
    // it must agree (land_choice.hpp).
    std::string land = "classic";
    std::optional<std::uint64_t> seed;
    bool land_on_command_line = false;
    bool seed_on_command_line = false;
    // Opens on the menu (worlds kept alone, joining a server, settings) instead of a world; Escape in
    // play then opens the pause menu instead of quitting.
    bool menu = false;
    // The settings file read (--settings, or the default one; empty for none): where the menu keeps
    // the settings it changes.
    std::filesystem::path settings_file;

    // As many as --worker-threads accepts.
    static constexpr int max_worker_threads = 64;
    // As far as --view-distance reaches.
    static constexpr int max_view_distance = 32;
    // As many as --chat-lines shows.
    static constexpr int max_chat_lines = 20;

    // One of the CPUs the game may run on is left to the frame thread and the GL driver's own threads.
    static int default_worker_threads() {
        const int cpus = usable_cpus();
        return std::clamp(cpus - 1, 1, max_worker_threads);
    }
};

// What the command line asks for: a game with these options, or an exit with this status at once
// (0 after --help or --version; 2 after a bad command line, with the usage on standard error).
struct command_line {
    std::optional<game_options> options;
    int exit_status = 0;
};

// A name a server accepts: 1 to 32 printable ASCII characters, no space at either end. The same rule as
// net::is_player_name, kept here too because the game does not link the network layer; a name the server
// would refuse is better refused before the window opens.
inline bool is_player_name(std::string_view name) {
    if (name.empty() || name.size() > 32 || name.front() == ' ' || name.back() == ' ')
        return false;
    for (const char c : name)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// The land options.land names; the option's check lets no other name through.
inline voxel_grid::land_kind land_kind_of(const game_options& options) {
    return voxel_grid::land_named(options.land).value_or(voxel_grid::land_kind::classic);
}

// Declares every option of the game on cli, each bound to its field of options; the command line and the
// settings file are read through the same declarations.
inline void describe_options(CLI::App& cli, game_options& options) {
    cli.set_version_flag("--version", std::string("zib ") + ZIB_VERSION, "Print the version and exit");
    cli.set_help_flag("-h,--help", "Print this help and exit");
    cli.add_flag("--smooth", options.smooth,
                 "Smooth motion: the cursor is captured, the mouse turns the view every frame (0.1 degree "
                 "per pixel) and the camera moves between the 30 physics steps a second");
    cli.add_flag("--hud", options.hud,
                 "Show a crosshair, an outline of the cube a left click breaks and the cube a right click "
                 "places");
    cli.add_flag("--shading", options.shading,
                 "Shading: faces lit by their direction, corners darkened by the cubes beside them, distant "
                 "land fading into a sky, and mipmapped textures");
    cli.add_option("--view-distance", options.view_distance,
                   "Chunks of 16 cubes drawn around the player's chunk, horizontally (1 to 32; default 2). "
                   "Upward and downward the view reaches 2 chunks in the classic land, or 1 at a distance of 1; "
                   "in the natural land as far as across and at least from its sea to its highest peaks. "
                   "A joined game draws no farther than the server keeps for it")
        ->check(CLI::Range(1, game_options::max_view_distance))
        ->option_text("N");
    cli.add_option("--world", options.world,
                   "Play the world kept in FILE and keep every change in it (an SQLite file, created if "
                   "missing; its folder must exist)")
        ->option_text("FILE");
    cli.add_option("--worker-threads", options.worker_threads,
                   "Threads that generate terrain and build chunk meshes while the game draws (1 to 64; "
                   "default: one less than the CPUs it may run on, at least 1)")
        ->check(CLI::Range(1, game_options::max_worker_threads))
        ->option_text("N");
    cli.add_flag("--menu", options.menu,
                 "Open on a menu instead of a world: play alone in a world kept in the user's data folder "
                 "(open, make or delete one), join a server, change the settings, quit. In play, Escape "
                 "opens a pause menu instead of quitting");
    cli.add_flag("--report-crossings", options.report_crossings,
                 "After each crossing into another chunk, print on standard error how many milliseconds "
                 "passed until every chunk in range was drawn (with worker threads)");
    const CLI::Validator not_empty([](const std::string& value) { return value.empty() ? "empty" : ""; }, "",
                                   "not empty");
    cli.add_option("--connect", options.connect,
                   "Join the server at HOST (port 28600) or HOST:PORT, as NAME (--name), instead of playing "
                   "alone; not with --world, as the server keeps the world")
        ->check(not_empty)
        ->option_text("HOST[:PORT]");
    cli.add_option("--name", options.name,
                   "The name to join the server as (1 to 32 printable ASCII characters, no space at either "
                   "end); needed with --connect")
        ->check(CLI::Validator(
            [](const std::string& value) {
                return is_player_name(value) ? ""
                                             : "a name is 1 to 32 printable ASCII characters, no space at "
                                               "either end";
            },
            "", "player name"))
        ->option_text("NAME");
    cli.add_option("--password-file", options.password_file,
                   "Read the password for joining from the first line of FILE (only with --connect); "
                   "without it, the game asks at the terminal")
        ->check(not_empty)
        ->option_text("FILE");
    cli.add_option("--chat-lines", options.chat_lines,
                   "In a joined game, the newest chat lines shown for 10 seconds (0 to 20; default 8; 0: no "
                   "chat). T opens a line to type, Enter says it, Escape forgets it; Tab held lists the "
                   "players with their round trips")
        ->check(CLI::Range(0, game_options::max_chat_lines))
        ->option_text("N");
    cli.add_option("--land", options.land,
                   "The land a new world is made of: classic (white terraces, the default) or natural "
                   "(hills, valleys, a sea, from a seed). A world kept in a file, or a server's, keeps its own "
                   "land; given here, it must be that world's")
        ->check(CLI::IsMember({"classic", "natural"}))
        ->option_text("NAME");
    cli.add_option("--seed", options.seed,
                   "The seed of a new world's natural land, 0 to 18446744073709551615 (default: a random "
                   "one, printed at start); not with the classic land, which has none. Given here, it must "
                   "be the world's")
        ->check(CLI::Validator(voxel_grid::seed_text_problem, "", "seed"))
        ->option_text("N");
}

// What joining asks of the options together: a name to join as, a password file only for joining, and no
// world file, as the joined world is the server's. Kept apart from describe_options, as a settings file's
// lines are also checked one by one, where each line alone would fail these.
inline void relate_options(CLI::App& cli) {
    CLI::Option* connect = cli.get_option("--connect");
    connect->needs(cli.get_option("--name"));
    connect->excludes(cli.get_option("--world"));
    cli.get_option("--password-file")->needs(connect);
    // The menu chooses the world itself.
    cli.get_option("--menu")->excludes(cli.get_option("--world"));
}

// The settings file a game reads when no --settings names one: settings.ini in the zib folder of the
// user's config folder, $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Empty (none) when
// neither is known. main passes the environment's values.
inline std::filesystem::path default_settings_file(const char* xdg_config_home, const char* home) {
    if (xdg_config_home != nullptr && std::filesystem::path(xdg_config_home).is_absolute())
        return std::filesystem::path(xdg_config_home) / "zib" / "settings.ini";
    if (home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".config" / "zib" / "settings.ini";
    return {};
}

// Where a settings file went wrong: its first line that the options refuse when read alone, as "settings
// file FILE, line N: problem", or none when every line passes alone (the fault is then on the command
// line). CLI11 reads a file as a whole, so each line is read again by a fresh parser of the same options.
inline std::optional<std::string> refused_settings_line(const CLI::App& parsed) {
    const CLI::Option* settings = parsed.get_config_ptr();
    if (settings == nullptr || (settings->empty() && settings->get_default_str().empty()))
        return std::nullopt;
    const std::string file = settings->empty() ? settings->get_default_str() : settings->as<std::string>();
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        game_options scratch;
        CLI::App alone;
        describe_options(alone, scratch);
        alone.allow_config_extras(CLI::config_extras_mode::error);
        std::istringstream text(line);
        try {
            alone.parse_from_stream(text);
        } catch (const CLI::ParseError& error) {
            return "settings file " + file + ", line " + std::to_string(number) + ": " + error.what();
        }
    }
    return std::nullopt;
}

// Reads the command line, and the settings file when there is one: settings_file (the default, empty for
// none) or the one --settings names. An option on the command line wins over the file. A broken line of
// the file is told with the file's name and the line's number, and status 2.
inline command_line parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err,
                                       const std::filesystem::path& settings_file = {}) {
    game_options options;
    CLI::App cli("ZIB V3: a small first-person voxel sandbox.", "zib");
    describe_options(cli, options);
    relate_options(cli);
    cli.set_config("--settings", settings_file.string(),
                   "Read options from FILE, one `name = value` a line (default: settings.ini in "
                   "$XDG_CONFIG_HOME/zib, or ~/.config/zib); options on the command line win")
        ->option_text("FILE");
    // A misspelt setting is an error, as a misspelt option is.
    cli.allow_config_extras(CLI::config_extras_mode::error);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << cli.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n';
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        if (const auto refused = refused_settings_line(cli)) {
            err << "zib: " << *refused << '\n';
            return {std::nullopt, 2};
        }
        err << "zib: " << error.what() << "\n\n" << cli.help();
        return {std::nullopt, 2};
    }
    // What the command line alone said, without the settings file: only that is held against a world.
    {
        game_options typed;
        CLI::App alone;
        describe_options(alone, typed);
        alone.add_option("--settings");
        try {
            alone.parse(argc, argv);
        } catch (const CLI::ParseError&) {
            // Not reached: the same options passed above.
        }
        options.land_on_command_line = alone.count("--land") > 0;
        options.seed_on_command_line = alone.count("--seed") > 0;
    }
    if (const CLI::Option* named = cli.get_config_ptr(); named != nullptr && !named->empty())
        options.settings_file = named->as<std::string>();
    else
        options.settings_file = settings_file;
    if (const auto refused = voxel_grid::seed_refusal(land_kind_of(options), options.seed)) {
        err << "zib: " << *refused << '\n';
        return {std::nullopt, 2};
    }
    return {options, 0};
}

// What the options choose of a world's land; `drawn` is the seed of a new natural land given none.
inline voxel_grid::land_choice land_choice_of(const game_options& options, std::uint64_t drawn) {
    return voxel_grid::land_choice_of(land_kind_of(options), options.seed, options.land_on_command_line,
                                      options.seed_on_command_line, drawn);
}
