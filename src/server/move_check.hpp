#pragma once
// A player's body as the server moves it: the game's numbered inputs run through the game's own physics
// (zib::step_body) against the server's cells, at the fixed step. What the game says its body did is only
// a claim, compared with the result; where they differ the server's word goes back to the game, which
// puts its body there and replays the inputs it sent since (client/body_sync.hpp). So a body goes only
// where walking, jumping and falling take it from the server's own state, whatever a client sends: no
// wall is walked through, nothing hovers, and no slack grows while a client is silent. A body flies only
// where the server allows flying: elsewhere an input's fly bit is dropped and the body walks (the game,
// told so by the welcome, does not ask; one that does is pulled back like any other differing claim).
//
// Time is the server's: each step of time earns a body one step of inputs. Inputs that arrive bunched by
// the network's jitter or a slow frame of the game are run at once, up to `input_burst_steps` ahead of
// the server's clock; past that an input is not run, so sending faster than time allows gains nothing.
// A body whose inputs lag more than the burst behind the clock is stepped with no moves (it falls, it
// slows), so a client that goes silent in the air does not stay there; before its first input the body
// waits where it came in.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "net/protocol.hpp"
#include "voxel_grid.hpp"
#include "world/fixed_step.hpp"
#include "world/space_query.hpp"
#include "zib/body_in_world.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

namespace server {

// How far inputs may run ahead of, or lag behind, the server's clock before the server steps in: 10
// steps, a third of a second, well over a link's jitter, and what a cheat can gain once (a third of a
// second of walking), never again while it plays.
inline constexpr int input_burst_steps = 10;
// A claim this close to the server's result is taken as the same body: the two run the same code, so an
// honest game's claim differs only where its world did (another's edit on the way, an own edit refused).
inline constexpr float claim_tolerance = 0.01f;

// Whether the body at these feet overlaps only passable cells.
inline bool body_fits(const voxel_grid::chunked_voxel_grid& world, const glm::vec3& feet) {
    return voxel_grid::is_space_free(world, zib::player::body_box(feet));
}

class simulated_body {
public:
    using clock = std::chrono::steady_clock;

    // What became of one input.
    enum class outcome {
        matched,   // run, and the claim agrees with the result
        differs,   // run, and the claim is another body: the game is told the server's
        dropped,   // not run: ahead of the clock by more than the burst, the game is told the server's
        ignored    // numbered no later than the last one: not run, not answered
    };

    // Standing or falling at `feet` from `now`, in `world`, which outlives the body; flying when its
    // inputs ask and `flying_allowed`.
    simulated_body(const voxel_grid::chunked_voxel_grid& world, const glm::vec3& feet, clock::time_point now,
                   bool flying_allowed = false)
        : last_earned(now), flying_allowed(flying_allowed) {
        body.position = feet;
        body.grounded = false;
        body.lowest_feet = zib::lowest_feet(world.ground);
        zib::put_in_world(body, world);
    }

    outcome take(const net::player_input& in, clock::time_point now) {
        if (in.sequence <= sequence && took_any)
            return outcome::ignored;
        earn(now);
        if (!took_any) {
            // The first input starts the count: the game began stepping a round trip after the join.
            took_any = true;
            lead = 0.0;
        }
        sequence = in.sequence;
        if (lead + 1.0 > input_burst_steps)
            return outcome::dropped;
        lead += 1.0;
        zib::step_body(body, in.view, flying_allowed ? in.moves : static_cast<std::uint8_t>(in.moves & ~zib::move_fly));
        return same_body(in) ? outcome::matched : outcome::differs;
    }

    // Steps the body with no moves (its last view kept) for the time its inputs lag beyond the burst; at
    // most a burst of steps at once, so a server that stalled does not pay for all of it in one pass.
    // True when that moved the body or changed its motion: the game is then told.
    // Before the game's first input the body waits where it came in (where it was kept, at rest): a game
    // starts stepping only once its window is up, which may take longer than the burst, and a body
    // stepped on meanwhile would be pulled back at the game's first step.
    bool catch_up(clock::time_point now) {
        earn(now);
        if (!took_any || lead >= -input_burst_steps)
            return false;
        const glm::vec3 position = body.position, velocity = body.velocity;
        const bool grounded = body.grounded;
        for (int i = 0; i < input_burst_steps && lead < -input_burst_steps; ++i) {
            zib::step_body(body, body.view_vector, 0);
            lead += 1.0;
        }
        lead = std::max(lead, -static_cast<double>(input_burst_steps));
        return body.position != position || body.velocity != velocity || body.grounded != grounded;
    }

    // The server's word on the body, under the last input's number.
    net::player_state state() const { return net::player_state{sequence, body.position, body.velocity, body.grounded}; }

    const glm::vec3& position() const { return body.position; }
    glm::vec3 eye_point() const { return body.eye_point(); }

private:
    void earn(clock::time_point now) {
        if (now > last_earned)
            lead -= std::chrono::duration<double, std::milli>(now - last_earned).count() / physics_step;
        last_earned = std::max(last_earned, now);
    }

    bool same_body(const net::player_input& claim) const {
        return glm::distance(claim.position, body.position) <= claim_tolerance &&
               glm::distance(claim.velocity, body.velocity) <= claim_tolerance && claim.grounded == body.grounded;
    }

    zib::player body;
    // Steps run minus steps the clock has earned since the first input (before it, since the join).
    double lead = 0.0;
    clock::time_point last_earned;
    std::uint32_t sequence = 0;
    bool took_any = false;
    bool flying_allowed;
};

} // namespace server
