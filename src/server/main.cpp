// zib-server: keeps one world file for many players over TLS. See server/game_server.hpp.

#include <signal.h>
#include <sys/signalfd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "net/protocol.hpp"
#include "net/tcp_socket.hpp"
#include "process/broken_pipes.hpp"
#include "server/game_server.hpp"
#include "server/server_log.hpp"

// Turns the command line into server options, starts the log thread and runs one game server until
// it stops. Options are parsed into locals first, then checked together and copied over, so a
// usage error ends the program before a thread, a descriptor or the world is touched. The order
// after that matters: signals are blocked, then the log thread starts, then the game is built, and
// they are torn down in reverse. The exit code is 0 for a normal stop, help or version, 2 for a
// bad command line, and 1 when starting, running or saving fails.
int main(int argc, char** argv) {
    // Before any thread starts. A host reading the log through a pipe (`zib-server | tee log`) whose
    // reader ends must not take the world down with it: the log's writes then fail, and play goes on.
    broken_pipes::ignore();
    server::server_options options;
    CLI::App cli("zib-server: one world kept for many players", "zib-server");
    cli.set_version_flag("--version", std::string("zib-server ") + ZIB_VERSION, "Print the version and exit");
    std::string world;
    // Wider than the option's 16 bits, so that an entry such as 70000 reaches the range check as
    // typed.
    int port = options.port;
    cli.add_option("--world", world, "The world file to keep (created when missing)")->required();
    cli.add_option("--port", port, "The TCP port to listen on (0: one the system picks)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    cli.add_option("--bind", options.bind, "The numeric address to listen on (127.0.0.1: this machine only)")
        ->capture_default_str();
    cli.add_option("--max-players", options.max_players, "Players at once")
        ->check(CLI::Range(1, net::max_players))
        ->capture_default_str();
    cli.add_option("--max-view-distance", options.max_view_distance,
                   "The most chunks around a player's chunk kept for it: a game asking for a farther view "
                   "is granted this and draws no land beyond it")
        ->check(CLI::Range(1, net::max_view_distance))
        ->capture_default_str();
    // From 64 KiB (65536) to 1 GiB (1073741824). Both bounds are written as std::size_t so that
    // they share one type and the shifts are done in it.
    cli.add_option("--max-unsent", options.max_unsent,
                   "Bytes waiting for a player who does not read, beyond which it is cut")
        ->check(CLI::Range(std::size_t{64} << 10, std::size_t{1} << 30))
        ->capture_default_str();
    int idle_seconds = static_cast<int>(options.idle_time.count());
    cli.add_option("--idle-timeout", idle_seconds, "Seconds a player may send nothing before it is cut")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    bool no_new_players = false;
    cli.add_flag("--no-new-players", no_new_players, "Refuse names that have no account yet");
    // Stays 0 when --stats is absent: the range check looks only at a value that was given, so 0
    // cannot be typed and stands for "not asked".
    int stats_seconds = 0;
    cli.add_option(
           "--stats", stats_seconds,
           "Every SECONDS, log the players, the step pass's time, how busy the loop is, messages and bytes")
        ->check(CLI::Range(1, 3600));
    std::string land = "classic";
    // Empty when no seed was given, which keeps a typed 0 apart from no seed.
    std::optional<std::uint64_t> seed;
    // The handle is kept because the text alone cannot tell a typed "classic" from the default;
    // its count can.
    CLI::Option* land_option =
        cli.add_option("--land", land,
                       "The land a new world is made of: classic (white terraces, the default) or natural "
                       "(hills, valleys, a sea, from a seed); an existing world keeps its own, and given here "
                       "must be it")
            ->check(CLI::IsMember({"classic", "natural"}))
            ->option_text("NAME");
    CLI::Option* seed_option =
        cli.add_option("--seed", seed,
                       "The seed of a new world's natural land (default: a random one, logged at start); not "
                       "with the classic land. Given here, it must be the world's")
            ->check(CLI::Validator(voxel_grid::seed_text_problem, "", "seed"))
            ->option_text("N");
    try {
        // Help and version also arrive as exceptions. Both types derive from ParseError, so their
        // handlers must come first, or --help would end with code 2.
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << cli.help();
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << e.what() << "\n\n" << cli.help();
        return 2;
    }
    options.world = world;
    // The range check held the port to 0 to 65535, so narrowing it loses nothing.
    options.port = static_cast<std::uint16_t>(port);
    options.new_players = !no_new_players;
    options.idle_time = std::chrono::seconds(idle_seconds);
    options.stats_every = std::chrono::seconds(stats_seconds);
    const voxel_grid::land_kind kind = voxel_grid::land_named(land).value_or(voxel_grid::land_kind::classic);
    // This rule ties two options together, so it can run only after the whole line is parsed; a
    // refusal ends with 2 like any other usage error.
    if (const auto refused = voxel_grid::seed_refusal(kind, seed)) {
        std::cerr << "zib-server: " << *refused << '\n';
        return 2;
    }
    // The counts say which of the two were typed. A random seed is drawn on every start, even when
    // one was given, since it is passed as a plain argument.
    options.land = voxel_grid::land_choice_of(kind, seed, land_option->count() > 0, seed_option->count() > 0,
                                              voxel_grid::drawn_seed());

    // The stop signals are taken from a descriptor the loop polls, not by a handler: blocked here, before
    // the helper thread starts, so no thread is interrupted by them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A blocked signal stays pending and makes this descriptor readable. Without the block above,
    // SIGINT or SIGTERM would take its default action and end the process before the world is
    // saved.
    const net::unique_fd stop_fd(::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!stop_fd) {
        std::perror("zib-server: signalfd");
        return 1;
    }

    // The log's own thread, after the signals are blocked; it writes what is left when main ends.
    const server::log_output log(server::left_out_line);
    // The game lives inside this block and the log outside it, so lines written while the game is
    // destroyed still find the log's thread.
    try {
        server::game_server game(options);
        // As the game says it: the classic land, every world's before lands were chosen, says nothing.
        if (game.land().kind != voxel_grid::land_kind::classic)
            server::log_line("server", voxel_grid::land_line(game.land()));
        // The port is asked of the game, not read from the options, since with --port 0 the system
        // picks it.
        server::log_line("server", "listening on " + options.bind + " port " + std::to_string(game.port()) +
                                       ", key " + game.fingerprint());
        // Holds this thread until the server stops; a returned text means the world was not
        // written, and the exit code must tell the host so.
        const auto failure = game.run(stop_fd.get());
        if (failure) {
            server::log_line("server", "the world could not be written: " + *failure);
            return 1;
        }
        server::log_line("server", "stopped, world saved");
        return 0;
    } catch (const std::exception& e) {
        // Goes straight to standard error, past the log's queue; by now unwinding has already
        // destroyed the game.
        std::cerr << "zib-server: " << e.what() << '\n';
        return 1;
    }
}
