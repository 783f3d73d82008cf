#pragma once
// The own body kept in step with the server, which checks each reported state and answers only a
// refused one, with its last accepted state under the same sequence number. The states sent before such
// an answer was applied were all made from the refused path, so the server refuses them too, and their
// answers are stale: only an answer to a state sent after the body was put back counts again. The put
// back itself is shown as a short pull of the camera (an offset decaying to zero), not as a jump.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "net/protocol.hpp"

namespace client {

class body_sync {
public:
    using clock = std::chrono::steady_clock;
    static constexpr clock::duration pull_time = std::chrono::milliseconds(150);

    // The state to send after a step, numbered; values are kept within what the server decodes (a
    // state beyond them would get the connection cut, not corrected).
    net::player_state sent(const glm::vec3& position, const glm::vec3& velocity, bool grounded) {
        last_position = position;
        return net::player_state{++last_sent, bounded(position, net::max_position), bounded(velocity, net::max_speed),
                                 grounded};
    }

    // A state from the server: the answer to a refused one.
    void corrected(const net::player_state& s) {
        if (s.sequence <= stale_through || s.sequence > last_sent)
            return;
        pending = s.position;
    }

    // The position to put the body at, once per correction.
    std::optional<glm::vec3> take_correction(clock::time_point now) {
        if (!pending)
            return std::nullopt;
        const glm::vec3 to = *pending;
        pending.reset();
        stale_through = last_sent;
        pull_start = view_offset(now) + (last_position - to);
        pull_from = now;
        last_position = to;
        return to;
    }

    glm::vec3 view_offset(clock::time_point now) const {
        if (now >= pull_from + pull_time)
            return glm::vec3(0.0f);
        const float u = std::max(0.0f, std::chrono::duration<float>(now - pull_from).count() /
                                           std::chrono::duration<float>(pull_time).count());
        return pull_start * ((1.0f - u) * (1.0f - u));
    }

    std::uint32_t last_sequence() const { return last_sent; }

private:
    static glm::vec3 bounded(const glm::vec3& v, float most) {
        glm::vec3 out;
        for (int i = 0; i < 3; ++i)
            out[i] = std::isfinite(v[i]) ? std::clamp(v[i], -most, most) : 0.0f;
        return out;
    }

    std::uint32_t last_sent = 0;
    std::uint32_t stale_through = 0;
    std::optional<glm::vec3> pending;
    glm::vec3 last_position{0.0f};
    glm::vec3 pull_start{0.0f};
    clock::time_point pull_from{};
};

} // namespace client
