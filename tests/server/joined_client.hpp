#pragma once
// A test client joined under a name, the refusal one is sent, and a watching client waiting to be shown
// another's body at a place: what the real server's tests do with their clients again and again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <glm/vec3.hpp>

#include "test_client.hpp"

// Joins with the password the tests give every name; a refusal fails the test (the welcome is empty).
inline net::welcome joined(test_client& c, const std::string& name) {
    const auto answer = c.join(name, "password of " + name);
    EXPECT_TRUE(std::holds_alternative<net::welcome>(answer)) << name << " did not join";
    return std::holds_alternative<net::welcome>(answer) ? std::get<net::welcome>(answer) : net::welcome{};
}

// The refusal that comes within `wait`, or nothing; a connection that breaks instead gives nothing.
inline std::optional<net::refusal> refusal_for(test_client& c,
                                               std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    try {
        return c.wait_for<net::refusal>(wait);
    } catch (const net::tls_error&) {
        return std::nullopt;
    }
}

// A watching player's input, as a game sends one every step, so an idle limit never cuts it.
inline void keep_talking(test_client& watcher) {
    static std::uint32_t sequence = 0;
    watcher.send(net::player_input{++sequence, 0, glm::vec3(0.0f, 0.0f, -1.0f)});
}

// Waits until `watcher` is shown `name` at `position`: the server's body came there. Its id, or 0.
// Everything that comes is read at once (a walking body is relayed 15 times a second); the watcher
// talks every 200 ms.
inline std::uint32_t seen_at(test_client& watcher, const std::string& name, const glm::vec3& position) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    auto next_talk = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < give_up) {
        if (std::chrono::steady_clock::now() >= next_talk) {
            keep_talking(watcher);
            next_talk = std::chrono::steady_clock::now() + 200ms;
        }
        const auto other = watcher.wait_for<net::other_player>(20ms);
        if (other && other->name == name && other->position == position)
            return other->player_id;
    }
    return 0;
}
