#pragma once
// Two vectors equal within single precision's rounding, each axis told apart in a failure.

#include <gtest/gtest.h>
#include <glm/vec3.hpp>

inline void expect_vec3_near(const glm::vec3& actual, const glm::vec3& expected, float eps = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}
