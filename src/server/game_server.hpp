#pragma once
// The server that keeps one world for many players: the world's authority (world_authority.hpp), which
// every player's game is a view of, and the connections that carry it to the players
// (connection_hub.hpp), on one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "server/connection_hub.hpp"
#include "server/kept_accounts.hpp"
#include "server/server_options.hpp"
#include "server/world_authority.hpp"

namespace server {

class game_server {
public:
    // Opens the world with its places and accounts (throws world_save::world_file_error; net::file_error
    // for an old places or accounts file it takes in, or a hash it cannot use), the key (net::file_error),
    // and listens (net::socket_error).
    explicit game_server(const server_options& options)
        : world(options.world, options.max_view_distance, options.land), hub(options, world, kept_accounts(world, options.world)) {}

    std::uint16_t port() const { return hub.port(); }

    // How many chunks the grid held after the players' ranges last changed: for tests and diagnostics,
    // from any thread.
    std::size_t chunks_held() const { return world.chunks_held(); }
    const std::string& fingerprint() const { return hub.fingerprint(); }
    const voxel_grid::land& land() const { return world.land(); }

    // Serves until `stop_fd` (a signalfd, say) becomes readable; then tells every player and writes the
    // world with their places. Returns the world writer's failure, if any.
    std::optional<std::string> run(int stop_fd) {
        hub.run(stop_fd);
        return world.close();
    }

private:
    world_authority world;
    connection_hub hub; // after world, which it serves
};

} // namespace server
