#pragma once
// The server that keeps one world for many players: the world's authority (world_authority.hpp), which
// every player's game is a view of, and the connections that carry it to the players
// (connection_hub.hpp), on one thread. The host's commands (console_command.hpp), read from standard
// input on a thread of their own (console_input.hpp), are acted on here between two passes of the loop:
// every answer is a line of the log.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "server/ban_list.hpp"
#include "server/connection_hub.hpp"
#include "server/console_command.hpp"
#include "server/console_input.hpp"
#include "server/kept_accounts.hpp"
#include "server/server_log.hpp"
#include "server/server_options.hpp"
#include "server/world_authority.hpp"

namespace server {

// "42 s", "5 min 3 s", "2 h 5 min": how long a player has been on.
inline std::string time_on_text(std::chrono::steady_clock::duration on_for) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(on_for).count();
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

class game_server {
public:
    // Opens the world with its places, accounts and bans (throws world_save::world_file_error;
    // net::file_error for an old places or accounts file it takes in, or a hash it cannot use), the key
    // (net::file_error), and listens (net::socket_error). The host's commands are read from
    // `console_fd` (standard input; -1: none), which stays the caller's.
    explicit game_server(const server_options& options, int console_fd = -1)
        : world(options.world, options.max_view_distance, options.land, options.allow_flying), bans(world.take_bans()),
          hub(options, world, kept_accounts(world, options.world), bans) {
        if (console_fd >= 0)
            console.emplace(console_fd);
    }

    std::uint16_t port() const { return hub.port(); }

    // How many chunks the grid held after the players' ranges last changed: for tests and diagnostics,
    // from any thread.
    std::size_t chunks_held() const { return world.chunks_held(); }
    const std::string& fingerprint() const { return hub.fingerprint(); }
    const voxel_grid::land& land() const { return world.land(); }

    // Serves until `stop_fd` (a signalfd, say) becomes readable or the host says stop; then tells every
    // player and writes the world with their places. Returns the world writer's failure, if any.
    std::optional<std::string> run(int stop_fd) {
        hub.run(stop_fd, [this] { return take_commands(); });
        return world.close();
    }

private:
    using clock = std::chrono::steady_clock;

    static void answer(const std::string& text) { log_line("console", text); }

    // The host's lines since the last pass, in order; false once one says stop (the lines after it are
    // not read).
    bool take_commands() {
        if (!console)
            return true;
        for (const std::string& line : console->take()) {
            const console_reading reading = read_console_line(line);
            if (!reading.mistake.empty())
                answer(reading.mistake);
            else if (reading.command && !std::visit([this](const auto& c) { return act(c); }, *reading.command))
                return false;
        }
        return true;
    }

    bool act(const list_players&) {
        const auto players = hub.playing(clock::now());
        answer(players.empty() ? std::string("no players on the server")
                               : std::to_string(players.size()) + (players.size() == 1 ? " player:" : " players:"));
        for (const auto& p : players)
            answer(p.name + " " + p.address + " on for " + time_on_text(p.on_for));
        return true;
    }

    bool act(const say_to_all& said) {
        say(said.text);
        return true;
    }

    // Where `say` goes: the chat's relay of a line from the server to every player, which logs it too.
    void say(const std::string& text) { hub.say(text); }

    bool act(const kick_player& kick) {
        const std::string told = host_reason(kick.reason);
        if (const auto address = hub.put_out(kick.name, net::refusal_reason::kicked, told))
            answer("kicked " + kick.name + " (" + *address + "): " + told);
        else
            answer(kick.name + " is not playing");
        return true;
    }

    bool act(const ban_player& ban) {
        const ban_list::outcome outcome = bans.ban(ban.name, ban.reason);
        if (outcome == ban_list::outcome::full) {
            answer("the ban list is full (" + std::to_string(ban_list::max_bans) + " names): " + ban.name +
                   " is not banned");
            return true;
        }
        world.save_bans({{ban.name, ban.reason}});
        const std::string told = host_reason(ban.reason);
        const auto address = hub.put_out(ban.name, net::refusal_reason::banned, told);
        answer((outcome == ban_list::outcome::reason_changed ? "banned again " : "banned ") + ban.name +
               (address ? " (" + *address + ", put out)" : "") + ": " + told);
        return true;
    }

    bool act(const unban_player& unban) {
        if (!bans.unban(unban.name)) {
            answer(unban.name + " is not banned");
            return true;
        }
        world.save_bans({{unban.name, std::nullopt}});
        answer("unbanned " + unban.name);
        return true;
    }

    bool act(const stop_server&) {
        answer("stopping");
        return false;
    }

    world_authority world;
    ban_list bans;      // after world, whose file it comes from
    connection_hub hub; // after world and bans, which it serves
    std::optional<console_input> console;
};

} // namespace server
