#pragma once
// What zib-server is told to do: its world, where it listens, and the limits it keeps.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace server {

struct server_options {
    std::filesystem::path world;
    std::string bind = "0.0.0.0";
    std::uint16_t port = 28600;
    int max_players = 32;
    bool new_players = true;
    // Chunks around a player's chunk, on each axis, whose changes the player is sent.
    int view_range = 4;
    // Bytes waiting for a peer that does not read, beyond which it is cut.
    std::size_t max_unsent = 16 << 20;
    // Silence from a player beyond which it is cut: a game sends its input every step, so a peer this
    // quiet is stuck or gone without closing (a cable pulled, a machine asleep), and its body would
    // stand in the world for good.
    std::chrono::seconds idle_time{10};
    // How often a line of the loop's figures is logged (step_stats.hpp); zero: never.
    std::chrono::seconds stats_every{0};
};

} // namespace server
