#pragma once
// One fixed step of a body from one input: the view it looks along, the moves held, and the physics. The
// game steps its own body so (application::update does the same with its keys), the server runs every
// player's numbered inputs through it against its own cells, and a joined game replays its inputs
// through it after the server corrected its body: one definition, so the three agree to the bit.

#include <cstdint>

#include <glm/vec3.hpp>

#include "world/fixed_step.hpp"
#include "zib/player.hpp"

namespace zib {

// The moves held during one step, one bit each (the protocol carries them so). move_fly is no key held
// but the body's state the fly key toggles: the step flies when it is set.
enum move_bit : std::uint8_t {
    move_forward = 1,
    move_backward = 2,
    move_left = 4,
    move_right = 8,
    move_jump = 16,
    move_descend = 32,
    move_fly = 64
};
inline constexpr std::uint8_t all_moves = 127;

// In the order application's keyboard_input applies its keys: the fly toggle, W, S, A, D, then the jump
// and the descend key, then the body's update; the view is taken first, as mouse_input does.
inline void step_body(player& body, const glm::vec3& view, std::uint8_t moves, float dt = physics_step) {
    body.view_vector = view;
    body.flying = (moves & move_fly) != 0;
    if (moves & move_forward)
        body.move(player::forward);
    if (moves & move_backward)
        body.move(player::backward);
    if (moves & move_left)
        body.move(player::left);
    if (moves & move_right)
        body.move(player::right);
    if (moves & move_jump)
        body.jump();
    if (moves & move_descend)
        body.descend();
    body.update(dt);
}

} // namespace zib
