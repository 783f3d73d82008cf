#pragma once
// Intersection tests between the volumes: box against box, box against point, and the slab test of a
// segment against a box. Boxes are closed, so touching counts; the slab test lets IEEE infinities handle
// zero direction components and sets apart only 0/0, a source exactly on a face.

#include <cmath>
#include <utility>

#include "util/volumes.hpp"

namespace util {

namespace detail {

// The axis a slab test works on, used directly as the component index.
enum class ClipPlane { x = 0, y = 1, z = 2 };

// Narrows [nearest, furthest] to the part of the segment inside the box's slab on one axis.
template <typename V, typename T>
std::pair<bool, std::pair<T, T>> clip(ClipPlane plane, const RAY<V>& ray,
                                      const AxisAlignedBoundingBox<V>& box, const T& nearest,
                                      const T& furthest) {
    const auto axis = static_cast<int>(plane);
    T near = (box.min[axis] - ray.source[axis]) / ray.direction[axis];
    T far = (box.max[axis] - ray.source[axis]) / ray.direction[axis];
    // 0/0: a zero direction component with the source exactly on a face. The segment then lies in the
    // closed slab, so this axis leaves the interval as it was. Let through, the NaN would land in the
    // interval and switch off a later axis's test, and with a direction of -0 the other bound's
    // infinity would have the sign that makes a miss.
    if (std::isnan(near) || std::isnan(far))
        return {true, {nearest, furthest}};
    if (near > far)
        std::swap(near, far);
    if (nearest > far || near > furthest)
        return {false, {T(-1), T(-1)}};
    if (near < nearest)
        near = nearest;
    if (furthest < far)
        far = furthest;
    return {true, {near, far}};
}

} // namespace detail

inline bool checkCollision(const AABB& first, const AABB& second) {
    if (first.max.x < second.min.x)
        return false;
    if (first.max.y < second.min.y)
        return false;
    if (first.max.z < second.min.z)
        return false;
    if (first.min.x > second.max.x)
        return false;
    if (first.min.y > second.max.y)
        return false;
    if (first.min.z > second.max.z)
        return false;
    return true;
}

inline bool checkCollision(const AABB& box, const glm::vec3& point) {
    if (point.x > box.max.x || point.y > box.max.y || point.z > box.max.z)
        return false;
    if (box.min.x > point.x || box.min.y > point.y || box.min.z > point.z)
        return false;
    return true;
}

// Whether the segment meets the box, and the fractions (0 at source, 1 at the end) where it enters and
// leaves it, clamped to [0, 1]. A miss is (false, (-1, -1)).
template <typename V, typename T = typename V::value_type>
std::pair<bool, std::pair<T, T>> findEnterExitFraction(const RAY<V>& ray,
                                                       const AxisAlignedBoundingBox<V>& box) {
    T near = 0;
    T far = 1;
    for (const auto plane : {detail::ClipPlane::x, detail::ClipPlane::y, detail::ClipPlane::z}) {
        const auto clipped = detail::clip(plane, ray, box, near, far);
        if (!clipped.first)
            return {false, {T(-1), T(-1)}};
        near = clipped.second.first;
        far = clipped.second.second;
    }
    return {true, {near, far}};
}

} // namespace util
