#pragma once
// Where the server has a test client's body. The server answers an input whose claim differs from its
// own result with its body after that input, so an input holding no moves and claiming a place no body
// can be at (below the world's floor) asks it: the body only falls or slows by it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include <glm/vec3.hpp>

#include "net/protocol.hpp"
#include "test_client.hpp"

inline std::optional<net::player_state> server_body(test_client& c, std::uint32_t sequence,
                                                    std::chrono::milliseconds wait = std::chrono::seconds(2)) {
    c.send(net::player_input{sequence, 0, {0.0f, 0.0f, -1.0f}, {0.0f, -5.0f, 0.0f}, glm::vec3(0.0f), false});
    return c.wait_for<net::player_state>(wait);
}

// The body once it has come to rest on the ground: asked until two answers a tenth of a second apart
// agree, within 5 s. `sequence` counts the inputs sent.
inline std::optional<net::player_state> settled_body(test_client& c, std::uint32_t& sequence) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::optional<net::player_state> last = server_body(c, ++sequence);
    while (last && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::optional<net::player_state> now = server_body(c, ++sequence);
        if (!now)
            return std::nullopt;
        if (now->grounded && now->position == last->position)
            return now;
        last = now;
    }
    return std::nullopt;
}
