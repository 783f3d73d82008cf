#pragma once
// The first-person viewpoint: eye position, view direction and world up, with the perspective
// parameters, producing the view and projection matrices. Angles are degrees; glm takes radians, so
// they are converted at the glm calls. The pitch stops short of straight up and straight down.

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/trigonometric.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace util {

struct Camera {
    glm::vec3 pos{0.0f, 0.0f, 0.0f};
    glm::vec3 dir{0.0f, 0.0f, -1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float aspectRatio = 4.0f / 3.0f;
    float fov = 45.0f;
    float near = 0.1f;
    float far = 999.0f;

    // Furthest the view may tilt from the horizontal, in degrees. Short of 90 so that the view never
    // flips over the vertical and the right vector never vanishes.
    static constexpr float maxPitch = 89.0f;

    glm::mat4 projectionMatrix() const { return glm::perspective(glm::radians(fov), aspectRatio, near, far); }

    glm::mat4 viewMatrix() const { return glm::lookAt(pos, pos + dir, up); }

    // Along cross(dir, up), not normalised: its length is the cosine of the view's elevation.
    glm::vec3 rightVector() const { return glm::cross(dir, up); }

    // A positive angle turns the view to the right (clockwise seen from above).
    void rotateYaw(float degrees) { dir = rotated(dir, -degrees, up); }

    // A positive angle tilts the view up. The part of a turn that would take the view beyond maxPitch
    // from the horizontal is dropped; a view already beyond it is only allowed to come back.
    void rotatePitch(float degrees) {
        const glm::vec3 right = rightVector();
        if (!(glm::dot(right, right) > 0.0f))
            return; // looking along up: no axis to tilt about
        const float current = elevation();
        if (degrees > 0.0f)
            degrees = std::min(degrees, std::max(0.0f, maxPitch - current));
        else if (degrees < 0.0f)
            degrees = std::max(degrees, std::min(0.0f, -maxPitch - current));
        dir = rotated(dir, degrees, right);
    }

private:
    // Angle between dir and the plane normal to up, in degrees.
    float elevation() const {
        const float sine = glm::dot(dir, up) / (glm::length(dir) * glm::length(up));
        return glm::degrees(std::asin(std::clamp(sine, -1.0f, 1.0f)));
    }

    // v taken as a direction (w = 0) through the rotation by degrees about axis.
    static glm::vec3 rotated(const glm::vec3& v, float degrees, const glm::vec3& axis) {
        return glm::vec3(glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis) * glm::vec4(v, 0.0f));
    }
};

} // namespace util
