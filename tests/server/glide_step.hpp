#pragma once
// A body gliding towards a target in steps the server's move check accepts however soon they follow one
// another (within its jitter slack): 1.5 cells while rising or falling, 3 across.

#include <cmath>

#include <glm/vec3.hpp>

inline glm::vec3 glide_step(const glm::vec3& at, const glm::vec3& target) {
    const glm::vec3 left = target - at;
    const float length = std::sqrt(left.x * left.x + left.y * left.y + left.z * left.z);
    const float most = std::abs(left.y) > 0.0f ? 1.5f : 3.0f;
    return length <= most ? target : at + left * (most / length);
}
