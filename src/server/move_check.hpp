#pragma once
// Whether a player's reported body could have got where it says. The server checks the states clients
// report instead of simulating their inputs: the client keeps its own physics, so the server needs no
// copy of each player's input timing, and a client's move shows at once, with no round trip; the price is
// that a cheat may move within what the bound allows, which is what an honest body could do anyway.
//
// The bound comes from zib::player's constants. On the ground each horizontal velocity component is
// raised to at most walk_speed, so walking diagonally reaches walk_speed * sqrt(2); in the air the legs
// add less. Upwards only a jump moves the body, at jump_start_speed at most. Downwards the body falls
// from the last accepted vertical speed with gravity. Network jitter bunches states together: a state
// that was sent 0.1 s after the last may arrive right after it. So the time allowed is the time since the
// last accepted state plus a slack of jitter_slack, and every distance gets distance_slack on top for
// float rounding and the step's granularity.

#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "voxel_grid.hpp"
#include "world/space_query.hpp"
#include "zib/player.hpp"

namespace server {

inline constexpr double jitter_slack_seconds = 0.25;
inline constexpr float distance_slack = 0.5f;

// A body's last place the server accepted.
struct body_state {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    bool grounded = true;
};

// Whether a body can go from `from` to `to` in `elapsed_seconds` (before the slack is added).
inline bool move_is_possible(const body_state& from, const glm::vec3& to, double elapsed_seconds) {
    static const zib::player body;
    const float t = static_cast<float>(std::max(0.0, elapsed_seconds) + jitter_slack_seconds);
    const float horizontal = std::hypot(to.x - from.position.x, to.z - from.position.z);
    if (horizontal > body.walk_speed * std::sqrt(2.0f) * t + distance_slack)
        return false;
    const float rise = to.y - from.position.y;
    if (rise > body.jump_start_speed * t + distance_slack)
        return false;
    const float fall_start = std::max(0.0f, -from.velocity.y);
    const float fall_bound = fall_start * t + 0.5f * body.gravity * t * t;
    return -rise <= fall_bound + distance_slack;
}

// The velocity kept with an accepted state: the reported one, cut to what a body can have had, so a
// peer cannot raise its own bound by claiming a high speed.
inline glm::vec3 possible_velocity(const body_state& from, const glm::vec3& reported, double elapsed_seconds) {
    static const zib::player body;
    const float t = static_cast<float>(std::max(0.0, elapsed_seconds) + jitter_slack_seconds);
    const float most = body.walk_speed * std::sqrt(2.0f);
    const float fastest_fall = std::max(0.0f, -from.velocity.y) + body.gravity * t;
    return {std::clamp(reported.x, -most, most), std::clamp(reported.y, -fastest_fall, body.jump_start_speed),
            std::clamp(reported.z, -most, most)};
}

// Whether the body box at these feet overlaps only passable cells.
inline bool body_fits(const voxel_grid::chunked_voxel_grid& world, const glm::vec3& feet) {
    return voxel_grid::is_space_free(world, zib::player::body_box(feet));
}

} // namespace server
