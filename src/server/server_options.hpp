#pragma once
// What zib-server is told to do: its world, where it listens, and the limits it keeps.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "world/land_choice.hpp"

namespace server {

struct server_options {
    std::filesystem::path world;
    std::string bind = "0.0.0.0";
    std::uint16_t port = 28600;
    int max_players = 32;
    bool new_players = true;
    // The most chunks around a player's chunk, on each axis, whose changes and bodies it is sent: a game
    // asks for its view distance and is granted up to this. 8 lets a game see twice the range every
    // player was kept before, at about 3.6 times the columns (17 x 17 against 9 x 9), so bodies and
    // edits relayed to it, of a crowd spread out; the most a game draws, 32, would be 43 times.
    int max_view_distance = 8;
    // Bytes waiting for a peer that does not read, beyond which it is cut.
    std::size_t max_unsent = 16 << 20;
    // Silence from a player beyond which it is cut: a game sends its input every step, so a peer this
    // quiet is stuck or gone without closing (a cable pulled, a machine asleep), and its body would
    // stand in the world for good.
    std::chrono::seconds idle_time{10};
    // How often a line of the loop's figures is logged (step_stats.hpp); zero: never.
    std::chrono::seconds stats_every{0};
    // The land a new world is made of, and what of it the command line insists an existing one is.
    voxel_grid::land_choice land;
};

} // namespace server
