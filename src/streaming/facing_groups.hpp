#pragma once
// A chunk mesh lays out each texture's faces by the way they look, so that a frame can leave out, per
// chunk, the directions that look away from the eye: a face that looks towards +x is seen only from
// beyond its plane (an eye with a greater x), and from its plane it is edge-on and covers no pixel. Back
// faces would be culled anyway, but only after llvmpipe had transformed their corners and set up their
// triangles, which is most of a frame's work where the land is rough.

#include <array>
#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

#include "streaming/cube_mesh.hpp"

namespace voxel_grid {

// The cube mesh's faces in the order each texture's faces are laid out: +x, +y, +z, -x, -y, -z. Taken
// as a ring, each axis's two directions lie opposite, so an eye beyond a chunk's planes on every axis
// sees three neighbours of the ring: one range of faces, or two where it wraps (six cases of eight).
inline constexpr std::array<int, cube_mesh::face_count> facing_order = {2, 4, 1, 0, 5, 3};

// The axis a face of the cube mesh looks along (0 x, 1 y, 2 z) and which way (+1 or -1).
constexpr int facing_axis(int face) {
    const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
    return out[0] != 0 ? 0 : out[1] != 0 ? 1 : 2;
}
constexpr int facing_sign(int face) {
    return cube_mesh::face_neighbour[static_cast<std::size_t>(face)][static_cast<std::size_t>(facing_axis(face))];
}

// The faces of one texture that look one way: where they start in the texture's faces, how many, and
// the plane nearest the side they look away from (the lowest for a direction towards +, the highest
// towards -), in cells from the chunk's origin. An eye on the far side of that plane sees none of them.
struct facing_group {
    std::uint32_t first_face = 0;
    std::uint32_t face_count = 0;
    int nearest_plane = 0;

    friend bool operator==(const facing_group&, const facing_group&) = default;
};

// By place in facing_order.
using facing_groups = std::array<facing_group, cube_mesh::face_count>;

// Whether an eye at this point from the chunk's origin may see a face of the group at place i of
// facing_order.
inline bool may_face(const facing_group& group, std::size_t i, const glm::vec3& eye_from_origin) {
    const int face = facing_order[i];
    const float eye = eye_from_origin[facing_axis(face)];
    const auto plane = static_cast<float>(group.nearest_plane);
    return facing_sign(face) > 0 ? eye > plane : eye < plane;
}

// A run of faces to draw: the first and how many.
struct face_range {
    std::uint32_t first_face = 0;
    std::uint32_t face_count = 0;

    friend bool operator==(const face_range&, const face_range&) = default;
};

// The faces of the groups an eye may see, neighbouring groups joined: at most three runs, as runs are
// kept apart by groups not seen and six places hold no more than three runs and two gaps.
struct facing_ranges {
    std::array<face_range, 3> ranges{};
    std::size_t count = 0;

    // All the faces, in one run (none for none).
    explicit facing_ranges(std::uint32_t face_count) : count(face_count > 0 ? 1 : 0) {
        ranges[0] = {0, face_count};
    }

    facing_ranges(const facing_groups& groups, const glm::vec3& eye_from_origin) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const facing_group& group = groups[i];
            if (group.face_count == 0 || !may_face(group, i, eye_from_origin))
                continue;
            if (count > 0 && ranges[count - 1].first_face + ranges[count - 1].face_count == group.first_face)
                ranges[count - 1].face_count += group.face_count;
            else
                ranges[count++] = {group.first_face, group.face_count};
        }
    }
};

} // namespace voxel_grid
