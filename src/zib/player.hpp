#pragma once
// The body of the first-person player: feet position, velocity, view direction and ground contact, with
// walking, jumping, falling and box collision, swimming in water and flying. It knows nothing of the
// world: whether a box is free, and whether it is in water, is asked of the installed queries. Step
// lengths are milliseconds; speeds are units per second.
//
// Out of water and not flying it moves exactly as it always has. The water and flight constants follow
// what players of block games expect (Minecraft, Luanti): in water about half the walking speed, a slow
// sink instead of a fall, Space swimming up at a quarter of the walk and, pressed against a wall, a push
// up that carries the body over a shore one cell high; flying half again as fast as walking, Space and
// the descend key moving straight up and down, no gravity, walls as solid as ever.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "util/volumes.hpp"

namespace zib {

class player {
public:
    enum direction { forward = 0, backward = 1, left = 2, right = 3 };

    const float eye_height = 1.72f;
    const float walk_speed = 8.0f;
    const float jump_start_speed = 4.9f;
    const float gravity = 9.8f;

    // In water (water_box reaches a water cell): the legs push at swim_speed, the water brakes a fifth of
    // the horizontal speed each step, and the vertical speed goes towards its aim (sinking, or Space's
    // swim_up_speed, or the descend key's -swim_up_speed) by water_response of the difference a second.
    // A body falling in at 10 units a second is down to sinking speed within about a second.
    const float swim_speed = 4.0f;
    const float sink_speed = 1.0f;
    const float swim_up_speed = 2.0f;
    const float water_response = 4.0f;
    const float water_friction = 0.2f;
    // Space while a wall stops the swimmer: up at this speed, which leaves the water at the surface with
    // enough to rise 1.5 cells, over a shore one cell high.
    const float climb_out_speed = 5.5f;
    // Flying: horizontal like walking on the ground, faster; Space and descend give fly_climb_speed.
    const float fly_speed = 12.0f;
    const float fly_climb_speed = 8.0f;
    const float fly_friction = 0.25f;

    glm::vec3 view_vector{0.0f, 0.0f, 0.0f};
    glm::vec3 position{0.0f, 0.0f, 0.0f}; // centre of the bottom face of the body
    glm::vec3 velocity{0.0f, 0.0f, 0.0f};
    bool grounded = true;
    // Chosen by the step's input (zib::step_body) or the game's fly key; gravity does not hold a flyer.
    bool flying = false;
    // The feet never go below this height: the floor of the world.
    float lowest_feet = 0.0f;
    std::function<bool(const util::AABB&)> is_space_free_query = [](const util::AABB&) { return true; };
    std::function<bool(const util::AABB&)> is_in_water_query = [](const util::AABB&) { return false; };

    // Raises each horizontal velocity component towards the wanted one but never slows a faster movement
    // the same way. In the air the legs get only a tenth of the walking speed.
    void move(direction d) {
        const float move_speed = flying ? fly_speed : in_water() ? swim_speed : grounded ? walk_speed : walk_speed / 10;
        glm::vec3 desrired_velocity(0.0f, 0.0f, 0.0f);
        switch (d) {
        case forward:
            desrired_velocity = forward_vector() * move_speed;
            break;
        case backward:
            desrired_velocity = forward_vector() * -move_speed;
            break;
        case left:
            desrired_velocity = right_vector() * -move_speed;
            break;
        case right:
            desrired_velocity = right_vector() * move_speed;
            break;
        }
        velocity.x = desrired_velocity.x > 0 ? std::max(velocity.x, desrired_velocity.x)
                                             : std::min(velocity.x, desrired_velocity.x);
        velocity.z = desrired_velocity.z > 0 ? std::max(velocity.z, desrired_velocity.z)
                                             : std::min(velocity.z, desrired_velocity.z);
    }

    // Space: a jump from the ground; in water or flying, up for this step.
    void jump() {
        if (flying || in_water()) {
            rising = true;
            return;
        }
        if (grounded) {
            grounded = false;
            velocity.y = jump_start_speed;
        }
    }

    // The descend key: down for this step, flying or in water; nothing on land.
    void descend() { descending = true; }

    // Advances the body by dt milliseconds.
    void update(float dt) {
        if (flying)
            do_flying(dt);
        else if (in_water())
            do_swimming(dt);
        else {
            do_falling(dt);
            do_walking(dt);
        }
        rising = false;
        descending = false;
    }

    bool in_water() const { return is_in_water_query(water_box(position)); }

    glm::vec3 eye_point() const { return glm::vec3(position.x, position.y + eye_height, position.z); }

    // The body is 0.8 wide in x and z, centred on the feet, and 1.72 high from the feet up. The centre
    // height is formed in double precision; lowered_by moves the box down for the ground test.
    static util::AABB body_box(const glm::vec3& feet, double lowered_by = 0.0) {
        const float centre_y = static_cast<float>(static_cast<double>(feet.y) + 0.86 - lowered_by);
        return util::AABB(feet.x, centre_y, feet.z, 0.8f, 1.72f, 0.8f);
    }

    // The part of the body that must be wet for it to swim: the body's box less 0.4 at the feet and at
    // the head (as Minecraft has it), and a hair at the sides, so that standing on a shore beside water,
    // or with the feet just in it, is not swimming. A body floats with its feet about 0.4 below the
    // surface, the head well above it.
    static util::AABB water_box(const glm::vec3& feet) {
        const float centre_y = static_cast<float>(static_cast<double>(feet.y) + 0.86);
        return util::AABB(feet.x, centre_y, feet.z, 0.798f, 0.92f, 0.798f);
    }

private:

    // The horizontal unit vector of the view; zero when the view has no horizontal part (straight up or
    // down), so that such a view asks for no movement instead of a NaN one.
    glm::vec3 forward_vector() const {
        const glm::vec3 horizontal(view_vector.x, 0.0f, view_vector.z);
        const float largest = std::max(std::abs(horizontal.x), std::abs(horizontal.z));
        if (!(largest > 0.0f))
            return glm::vec3(0.0f, 0.0f, 0.0f);
        // Squares of tiny components underflow; scale those up first so the result still has length 1.
        if (glm::dot(horizontal, horizontal) < std::numeric_limits<float>::min())
            return glm::normalize(horizontal / largest);
        return glm::normalize(horizontal);
    }

    // Not normalised: sideways walking slows as the view tilts up or down.
    glm::vec3 right_vector() const { return glm::cross(view_vector, glm::vec3(0.0f, 1.0f, 0.0f)); }

    // The wishes of this step's keys (jump and descend) where they mean up and down.
    bool rising = false;
    bool descending = false;

    void do_walking(float dt) { walk_and_slow(dt, grounded ? 0.25f : 0.01f); }

    // The horizontal move and the friction after it; true when a wall stopped a component.
    bool walk_and_slow(float dt, float friction) {
        const float s = dt / 1000.0f;
        const glm::vec3 proposed_position = position + velocity * s;

        // Walking never changes the height. Axes are tested apart so that a wall stops only the
        // component that runs into it, and the player slides along it.
        bool stopped = false;
        if (is_space_free_query(body_box(glm::vec3(proposed_position.x, position.y, position.z))))
            position.x = proposed_position.x;
        else {
            velocity.x = 0.0f;
            stopped = true;
        }
        if (is_space_free_query(body_box(glm::vec3(position.x, position.y, proposed_position.z))))
            position.z = proposed_position.z;
        else {
            velocity.z = 0.0f;
            stopped = true;
        }

        const auto apply_friction = [friction](float& v) {
            const float speed_loss = friction * v;
            v = v - speed_loss;
        };
        apply_friction(velocity.x);
        apply_friction(velocity.z);
        return stopped;
    }

    // Up or down by the vertical speed where the body fits; else it stops there, standing when it was
    // going down.
    void move_vertically(float s) {
        glm::vec3 proposed_position = position;
        proposed_position.y = position.y + s * velocity.y;
        if (proposed_position.y >= lowest_feet && is_space_free_query(body_box(proposed_position))) {
            position = proposed_position;
            grounded = false;
        } else {
            grounded = velocity.y < 0.0f;
            velocity.y = 0.0f;
        }
    }

    // Walls first: a swimmer pushing against one with Space held climbs it (out onto a shore).
    void do_swimming(float dt) {
        const float s = dt / 1000.0f;
        const bool against_wall = walk_and_slow(dt, water_friction);
        if (rising && against_wall) {
            velocity.y = std::max(velocity.y, climb_out_speed);
        } else {
            const float aim = rising ? swim_up_speed : descending ? -swim_up_speed : -sink_speed;
            velocity.y = velocity.y + (aim - velocity.y) * std::min(1.0f, water_response * s);
        }
        move_vertically(s);
    }

    void do_flying(float dt) {
        const float s = dt / 1000.0f;
        velocity.y = rising == descending ? 0.0f : rising ? fly_climb_speed : -fly_climb_speed;
        move_vertically(s);
        walk_and_slow(dt, fly_friction);
    }

    void do_falling(float dt) {
        if (grounded) {
            // Standing is re-checked 0.1 below the feet; a grounded player never moves vertically.
            if (is_space_free_query(body_box(position, 0.1)))
                grounded = false;
            return;
        }
        const float s = dt / 1000.0f;
        glm::vec3 proposed_position = position;
        proposed_position.y = position.y + s * velocity.y;
        velocity.y = velocity.y - s * gravity;
        if (proposed_position.y >= lowest_feet && is_space_free_query(body_box(proposed_position))) {
            position = proposed_position;
        } else {
            // Landing, a ceiling, or the floor of the world at height 0: stop where the body still fits.
            grounded = true;
            velocity.y = 0.0f;
        }
    }
};

} // namespace zib
