#pragma once
// Where the server has a test client's body, and where the server's physics brings one that walks. The server answers an input whose claim differs from its
// own result with its body after that input, so an input holding no moves and claiming a place no body
// can be at (below the world's floor) asks it: the body only falls or slows by it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include <glm/vec3.hpp>

#include "net/protocol.hpp"
#include "test_client.hpp"
#include "voxel_grid.hpp"
#include "world/space_query.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

inline std::optional<net::player_state> server_body(test_client& c, std::uint32_t sequence,
                                                    std::chrono::milliseconds wait = std::chrono::seconds(2)) {
    c.send(net::player_input{sequence, 0, {0.0f, 0.0f, -1.0f}, {0.0f, -5.0f, 0.0f}, glm::vec3(0.0f), false});
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < give_up) {
        const auto answer = c.wait_for<net::player_state>(
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()));
        if (!answer || answer->sequence == sequence)
            return answer; // answers to earlier inputs are passed over
    }
    return std::nullopt;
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

// The body walked a few steps holding `moves` along `view` (claims that differ, which the server
// answers), then come to rest where the server has it.
inline std::optional<net::player_state> walked_body(test_client& c, std::uint32_t& sequence, std::uint8_t moves,
                                                    const glm::vec3& view, int steps = 3) {
    for (int i = 0; i < steps; ++i)
        c.send(net::player_input{++sequence, moves, view, {0.0f, -5.0f, 0.0f}, glm::vec3(0.0f), false});
    return settled_body(c, sequence);
}

// Where the server's physics brings a body that came to rest below `spawn`, then held `moves` along
// `view` for `steps` steps, and then nothing: worked out here, against the terrain alone.
inline glm::vec3 rest_after_walk(const glm::vec3& spawn, std::uint8_t moves, const glm::vec3& view, int steps = 3) {
    voxel_grid::chunked_voxel_grid terrain;
    zib::player body;
    body.is_space_free_query = [&terrain](const util::AABB& box) { return voxel_grid::is_space_free(terrain, box); };
    body.position = spawn;
    body.grounded = false;
    const auto come_to_rest = [&] {
        for (int i = 0; i < 1000; ++i) {
            const glm::vec3 before = body.position;
            zib::step_body(body, view, 0);
            if (body.grounded && body.position == before)
                return;
        }
    };
    come_to_rest();
    for (int i = 0; i < steps; ++i)
        zib::step_body(body, view, moves);
    come_to_rest();
    return body.position;
}

// A game's few steps holding `moves` along `view`, sent once its body came to rest: the start of what
// rest_after_walk works out.
inline bool walk_from_rest(test_client& c, std::uint32_t& sequence, std::uint8_t moves, const glm::vec3& view,
                           int steps = 3) {
    if (!settled_body(c, sequence))
        return false;
    for (int i = 0; i < steps; ++i)
        c.send(net::player_input{++sequence, moves, view, {0.0f, -5.0f, 0.0f}, glm::vec3(0.0f), false});
    return true;
}
