#pragma once
// The own body kept in step with the server, which moves it itself from the game's inputs. The game
// predicts its body as alone: each step it moves at once, and the step goes out as a numbered input with
// the body it gave as a claim. The server runs the same input through the same physics (zib::step_body)
// and answers only where its result differs (or where it did not run the input, or stepped a silent
// body on): with its body after that input. The game then puts its body there and replays the inputs it
// sent after it, kept here, against its own world, so the correction reaches back to where the server
// was and the moves made since stay. The difference shows as a short pull of the camera (an offset
// decaying to zero), not as a jump.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "net/protocol.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

namespace client {

class body_sync {
public:
    using clock = std::chrono::steady_clock;
    static constexpr clock::duration pull_time = std::chrono::milliseconds(150);
    // Inputs kept for replay: four seconds of steps, far beyond any round trip a game plays over.
    static constexpr std::size_t kept_inputs = 120;
    // A correction that moves the body less than this is no pull back (the server only said again what
    // the replay had already given).
    static constexpr float pulled_back = 1e-3f;

    // The input to send after a step that held `moves`, numbered, with the body it gave as the claim;
    // values are kept within what the server decodes (beyond them the connection would be cut).
    net::player_input sent(const zib::player& body, std::uint8_t moves) {
        const glm::vec3 view = is_sendable_view(body.view_vector) ? body.view_vector : glm::vec3(0.0f, 0.0f, -1.0f);
        const net::player_input input{++last_sent,
                                      static_cast<std::uint8_t>(moves & net::player_input::all_moves),
                                      view,
                                      bounded(body.position, net::max_position),
                                      bounded(body.velocity, net::max_speed),
                                      body.grounded};
        kept.push_back(input);
        if (kept.size() > kept_inputs)
            kept.pop_front();
        return input;
    }

    // The server's body after one of the inputs: kept to be applied, unless an answer to a later input
    // was applied already (the server answers in order, so that one is older news).
    void corrected(const net::player_state& s) {
        if (s.sequence > last_sent || (applied_through && s.sequence < *applied_through))
            return;
        if (pending && pending->sequence > s.sequence)
            return;
        pending = s;
    }

    // Once per correction: the body put where the server has it after that input, and the inputs sent
    // since replayed on it. True when it did so.
    bool reconcile(zib::player& body, clock::time_point now) {
        if (!pending)
            return false;
        const net::player_state s = *pending;
        pending.reset();
        applied_through = s.sequence;
        const glm::vec3 predicted = body.position;
        body.position = s.position;
        body.velocity = s.velocity;
        body.grounded = s.grounded;
        const glm::vec3 view = body.view_vector;
        for (const net::player_input& input : kept)
            if (input.sequence > s.sequence)
                zib::step_body(body, input.view, input.moves);
        body.view_vector = view;
        const glm::vec3 moved = predicted - body.position;
        if (glm::length(moved) >= pulled_back) {
            ++pulls;
            pull_start = view_offset(now) + moved;
            pull_from = now;
        }
        return true;
    }

    glm::vec3 view_offset(clock::time_point now) const {
        if (now >= pull_from + pull_time)
            return glm::vec3(0.0f);
        const float u = std::max(0.0f, std::chrono::duration<float>(now - pull_from).count() /
                                           std::chrono::duration<float>(pull_time).count());
        return pull_start * ((1.0f - u) * (1.0f - u));
    }

    std::uint32_t last_sequence() const { return last_sent; }
    // The corrections that moved the body since the link began: how often the player was pulled back.
    std::size_t pull_backs() const { return pulls; }

private:
    static glm::vec3 bounded(const glm::vec3& v, float most) {
        glm::vec3 out;
        for (int i = 0; i < 3; ++i)
            out[i] = std::isfinite(v[i]) ? std::clamp(v[i], -most, most) : 0.0f;
        return out;
    }

    // What the protocol's view field carries: each component within 2, the length from 0.5 to 2.
    static bool is_sendable_view(const glm::vec3& v) {
        for (int i = 0; i < 3; ++i)
            if (!(std::abs(v[i]) <= 2.0f))
                return false;
        const float length = glm::length(v);
        return length >= 0.5f && length <= 2.0f;
    }

    std::uint32_t last_sent = 0;
    std::deque<net::player_input> kept;
    std::optional<net::player_state> pending;
    std::optional<std::uint32_t> applied_through;
    std::size_t pulls = 0;
    glm::vec3 pull_start{0.0f};
    clock::time_point pull_from{};
};

} // namespace client
