#pragma once
// What the tests that drive a world_authority without a connection share: what its answers send,
// decoded, and a game's own body, stepped as the game steps it.

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "net/frame_reader.hpp"
#include "server/world_authority.hpp"
#include "voxel_grid.hpp"
#include "zib/body_in_world.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

// What an event sent, decoded: each message with the key of the player it went to, in order.
inline std::vector<std::pair<server::world_authority::player_key, net::message>> sent(const server::world_authority::outputs& out) {
    std::vector<std::pair<server::world_authority::player_key, net::message>> messages;
    for (const server::world_authority::delivery& d : out.sends) {
        net::frame_reader reader;
        reader.feed(*d.frame);
        std::optional<net::message> m = reader.next();
        EXPECT_TRUE(m) << "a delivery held no whole message";
        if (m)
            messages.emplace_back(d.to, std::move(*m));
        EXPECT_FALSE(reader.next()) << "a delivery held more than one message";
    }
    return messages;
}

// The messages of one kind that went to one player.
template <typename M>
std::vector<M> to(server::world_authority::player_key key, const server::world_authority::outputs& out) {
    std::vector<M> found;
    for (auto& [who, m] : sent(out))
        if (who == key && std::holds_alternative<M>(m))
            found.push_back(std::get<M>(m));
    return found;
}

// A game's own body, stepped as the game steps it against the same terrain: its inputs claim what the
// server's physics gives, unless a test makes them lie.
struct honest_body {
    voxel_grid::chunked_voxel_grid terrain;
    zib::player body;
    std::uint32_t sequence = 0;

    explicit honest_body(const glm::vec3& feet) {
        body.position = feet;
        body.grounded = false;
        zib::put_in_world(body, terrain);
    }
    net::player_input step(std::uint8_t moves, const glm::vec3& view = {1.0f, 0.0f, 0.0f}) {
        zib::step_body(body, view, moves);
        return {++sequence, moves, view, body.position, body.velocity, body.grounded};
    }
};
