#pragma once
// What the player tests share: the application's physics step, and the player's body box worked out
// independently of the player's own code, to check positions against.

#include <glm/vec3.hpp>

#include "util/volumes.hpp"

namespace player_test {

constexpr float step = 33.333332f;      // the application's physics step, ms
constexpr float step_s = 0.0333333313f; // the same in seconds

// 0.8 wide in x and z around the feet, 1.72 high from the feet up; the centre height in double.
inline util::AABB body_at(const glm::vec3& feet) {
    return util::AABB(feet.x, static_cast<float>(static_cast<double>(feet.y) + 0.86), feet.z, 0.8f, 1.72f,
                      0.8f);
}

} // namespace player_test
