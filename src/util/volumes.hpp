#pragma once
// The two volume types of the physics: a closed axis-aligned box and a ray segment. Both are generic
// over the vector type; the game uses them with glm::vec3 through util::AABB and util::Ray.

#include <glm/vec3.hpp>

namespace util {

template <typename V> struct AxisAlignedBoundingBox {
    using T = typename V::value_type;

    V min;
    V max;

    // From a centre and the sizes along x, y and z. Sizes are not sorted: a negative one gives min > max.
    AxisAlignedBoundingBox(T x, T y, T z, T width, T height, T depth)
        : min(x - width / 2, y - height / 2, z - depth / 2),
          max(x + width / 2, y + height / 2, z + depth / 2) {}

    AxisAlignedBoundingBox(V centre, T width, T height, T depth)
        : AxisAlignedBoundingBox(centre.x, centre.y, centre.z, width, height, depth) {}
};

// The segment from source to source + direction; the length of direction is the reach.
template <typename V> struct RAY {
    V source;
    V direction;
};

using AABB = AxisAlignedBoundingBox<glm::vec3>;
using Ray = RAY<glm::vec3>;

} // namespace util
