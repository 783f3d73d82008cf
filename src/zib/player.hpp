#pragma once
// The body of the first-person player: feet position, velocity, view direction and ground contact, with
// walking, jumping, falling and box collision. It knows nothing of the world: whether a box is free is
// asked of the installed space query. Step lengths are milliseconds; speeds are units per second.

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

    glm::vec3 view_vector{0.0f, 0.0f, 0.0f};
    glm::vec3 position{0.0f, 0.0f, 0.0f}; // centre of the bottom face of the body
    glm::vec3 velocity{0.0f, 0.0f, 0.0f};
    bool grounded = true;
    std::function<bool(const util::AABB&)> is_space_free_query = [](const util::AABB&) { return true; };

    // Raises each horizontal velocity component towards the wanted one but never slows a faster movement
    // the same way. In the air the legs get only a tenth of the walking speed.
    void move(direction d) {
        const float move_speed = grounded ? walk_speed : walk_speed / 10;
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

    void jump() {
        if (grounded) {
            grounded = false;
            velocity.y = jump_start_speed;
        }
    }

    // Advances the body by dt milliseconds.
    void update(float dt) {
        do_falling(dt);
        do_walking(dt);
    }

    glm::vec3 eye_point() const { return glm::vec3(position.x, position.y + eye_height, position.z); }

    // The body is 0.8 wide in x and z, centred on the feet, and 1.72 high from the feet up. The centre
    // height is formed in double precision; lowered_by moves the box down for the ground test.
    static util::AABB body_box(const glm::vec3& feet, double lowered_by = 0.0) {
        const float centre_y = static_cast<float>(static_cast<double>(feet.y) + 0.86 - lowered_by);
        return util::AABB(feet.x, centre_y, feet.z, 0.8f, 1.72f, 0.8f);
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

    void do_walking(float dt) {
        const float s = dt / 1000.0f;
        const glm::vec3 proposed_position = position + velocity * s;

        // Walking never changes the height. Axes are tested apart so that a wall stops only the
        // component that runs into it, and the player slides along it.
        if (is_space_free_query(body_box(glm::vec3(proposed_position.x, position.y, position.z))))
            position.x = proposed_position.x;
        else
            velocity.x = 0.0f;
        if (is_space_free_query(body_box(glm::vec3(position.x, position.y, proposed_position.z))))
            position.z = proposed_position.z;
        else
            velocity.z = 0.0f;

        const float friction = grounded ? 0.25f : 0.01f;
        const auto apply_friction = [friction](float& v) {
            const float speed_loss = friction * v;
            v = v - speed_loss;
        };
        apply_friction(velocity.x);
        apply_friction(velocity.z);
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
        if (proposed_position.y >= 0.0f && is_space_free_query(body_box(proposed_position))) {
            position = proposed_position;
        } else {
            // Landing, a ceiling, or the floor of the world at height 0: stop where the body still fits.
            grounded = true;
            velocity.y = 0.0f;
        }
    }
};

} // namespace zib
