#pragma once
// The view frustum as six planes taken from a projection-times-view matrix, with a conservative test
// of a box against it: a box is reported outside only when it lies wholly behind one plane by more
// than a small margin, so rounding can never hide a box that has a visible part.

#include <array>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace util {

class frustum {
public:
    // Planes (a, b, c, d) with a x + b y + c z + d >= 0 inside, from the rows of the clip matrix.
    explicit frustum(const glm::mat4& projection_view) {
        const auto row = [&projection_view](int i) {
            return glm::vec4(projection_view[0][i], projection_view[1][i], projection_view[2][i],
                             projection_view[3][i]);
        };
        const glm::vec4 x = row(0), y = row(1), z = row(2), w = row(3);
        planes = {w + x, w - x, w + y, w - y, w + z, w - z};
        for (glm::vec4& plane : planes) {
            const float length = glm::length(glm::vec3(plane));
            if (length > 0.0f)
                plane /= length;
        }
    }

    // False only when the box [min, max] is certainly outside.
    bool may_see(const glm::vec3& min, const glm::vec3& max) const {
        for (const glm::vec4& plane : planes) {
            // The corner furthest along the plane's normal.
            const glm::vec3 corner(plane.x >= 0.0f ? max.x : min.x, plane.y >= 0.0f ? max.y : min.y,
                                   plane.z >= 0.0f ? max.z : min.z);
            if (glm::dot(glm::vec3(plane), corner) + plane.w < -margin)
                return false;
        }
        return true;
    }

    // The same planes: the same view.
    bool operator==(const frustum&) const = default;

private:
    // World units a box must lie beyond a plane before it counts as outside.
    static constexpr float margin = 0.01f;

    std::array<glm::vec4, 6> planes;
};

} // namespace util
