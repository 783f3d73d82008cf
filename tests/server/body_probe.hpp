#pragma once
// Where the server has a test client's body, and where the server's physics brings one that walks. The server answers an input whose claim differs from its
// own result with its body after that input, so an input holding no moves and claiming a place no body
// can be at (below the world's floor) asks it: the body only falls or slows by it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "net/protocol.hpp"
#include "saving/world_file.hpp"
#include "test_client.hpp"
#include "voxel_grid.hpp"
#include "world/fixed_step.hpp"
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

// Players kept at these places in the world file, as a server that saw them leave there keeps them: they
// join there. For tests that need bodies far apart from the start, which walking would take long to make.
inline void keep_places(const std::string& world, world_save::place_map places) {
    world_save::world_batch batch;
    batch.places = std::move(places);
    world_save::world_file(world).write(batch);
}

// A body walking on the ground as a game walks it: stepped here against the terrain with the game's
// physics, jumping whenever a wall stops it, each step sent at the game's pace with the body it gave as
// the claim. The server's physics takes the same steps, so its body is this one, unless another's edit
// stands in the way (keep the walks away from them).
class ground_walker {
public:
    ground_walker(test_client& client, const glm::vec3& feet) : client(client) {
        body.is_space_free_query = [this](const util::AABB& box) { return voxel_grid::is_space_free(terrain, box); };
        body.position = feet;
        body.grounded = false;
    }
    ground_walker(const ground_walker&) = delete;
    ground_walker& operator=(const ground_walker&) = delete;

    // Walks along the first of eight directions (from `towards`, turning by 45 degrees) on which a walk
    // of at most `most_steps` reaches `arrived`, then stops sending: the server steps the body on until
    // it comes to rest where at() says. False when no direction arrives.
    template <typename Arrived> bool walk(glm::vec3 towards, Arrived arrived, int most_steps = 450) {
        towards.y = 0.0f;
        towards = glm::normalize(towards);
        take_servers_body(); // it may have fallen or slid meanwhile, stepped on by the server
        for (int turn = 0; turn < 8; ++turn) {
            const float a = static_cast<float>(turn) * 0.785398163f;
            const glm::vec3 view(towards.x * std::cos(a) - towards.z * std::sin(a), 0.0f,
                                 towards.x * std::sin(a) + towards.z * std::cos(a));
            zib::player trial = body;
            if (walk_along(trial, view, arrived, most_steps, false)) {
                walk_along(body, view, arrived, most_steps, true);
                take_servers_body(); // should a slow moment of the test have made the two differ
                come_to_rest();
                return true;
            }
        }
        return false;
    }

    const glm::vec3& at() const { return body.position; }

private:
    void take_servers_body() {
        if (const auto server = server_body(client, ++sequence)) {
            body.position = server->position;
            body.velocity = server->velocity;
            body.grounded = server->grounded;
        }
    }

    template <typename Arrived>
    bool walk_along(zib::player& b, const glm::vec3& view, Arrived& arrived, int most_steps, bool send) {
        bool jump = false;
        for (int i = 0; i < most_steps; ++i) {
            const std::uint8_t moves = zib::move_forward | (jump ? zib::move_jump : 0);
            const glm::vec3 before = b.position;
            zib::step_body(b, view, moves);
            jump = b.grounded && glm::distance(before, b.position) < 0.5f * b.walk_speed * physics_step / 1000.0f;
            if (send)
                step_sent(moves, view);
            if (arrived(b.position))
                return true;
        }
        return false;
    }

    void come_to_rest() {
        for (int i = 0; i < 1000; ++i) {
            const glm::vec3 before = body.position;
            zib::step_body(body, body.view_vector, 0);
            if (body.grounded && body.position == before)
                return;
        }
    }

    // At the game's pace: one step each physics_step of time, reading what comes meanwhile (kept in
    // `skipped`), as a game reads.
    void step_sent(std::uint8_t moves, const glm::vec3& view) {
        next_step = std::max(next_step + std::chrono::microseconds(static_cast<long>(physics_step * 1000)),
                             std::chrono::steady_clock::now());
        for (auto now = std::chrono::steady_clock::now(); now < next_step; now = std::chrono::steady_clock::now())
            if (auto m = client.receive(std::chrono::duration_cast<std::chrono::milliseconds>(next_step - now)))
                client.skipped.push_back(std::move(*m));
        client.send(net::player_input{++sequence, moves, view, body.position, body.velocity, body.grounded});
    }

    test_client& client;
    voxel_grid::chunked_voxel_grid terrain;
    zib::player body;
    std::uint32_t sequence = 0;
    std::chrono::steady_clock::time_point next_step{};
};
