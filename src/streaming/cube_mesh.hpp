#pragma once
// The unit cube every block is drawn with: 24 vertices (four per face, so each face carries a whole
// texture), their texture coordinates and 36 indices, centred on the origin. Faces come in the order
// x = -0.5, z = +0.5, x = +0.5, z = -0.5, top, bottom; every triangle winds counter-clockwise seen from
// outside.

#include <array>
#include <cstddef>

namespace cube_mesh {

inline constexpr int face_count = 6;
inline constexpr int vertices_per_face = 4;
inline constexpr int indices_per_face = 6; // two triangles

// Six to a face, in face order.
inline constexpr std::array<unsigned int, face_count* indices_per_face> indices = {
    0,  1,  2,  2,  3,  0,  //
    4,  5,  6,  6,  7,  4,  //
    8,  9,  10, 10, 11, 8,  //
    12, 13, 14, 14, 15, 12, //
    16, 17, 18, 18, 19, 16, //
    20, 21, 22, 22, 23, 20, //
};

inline constexpr std::array<float, 72> positions = {
    -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.5f,  -0.5f, 0.5f,  0.5f,  -0.5f, 0.5f,  -0.5f, // x = -0.5
    -0.5f, -0.5f, 0.5f,  0.5f,  -0.5f, 0.5f,  0.5f,  0.5f,  0.5f,  -0.5f, 0.5f,  0.5f,  // z = 0.5
    0.5f,  -0.5f, 0.5f,  0.5f,  -0.5f, -0.5f, 0.5f,  0.5f,  -0.5f, 0.5f,  0.5f,  0.5f,  // x = 0.5
    0.5f,  -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.5f,  -0.5f, 0.5f,  0.5f,  -0.5f, // z = -0.5
    -0.5f, 0.5f,  -0.5f, -0.5f, 0.5f,  0.5f,  0.5f,  0.5f,  0.5f,  0.5f,  0.5f,  -0.5f, // top
    -0.5f, -0.5f, 0.5f,  -0.5f, -0.5f, -0.5f, 0.5f,  -0.5f, -0.5f, 0.5f,  -0.5f, 0.5f,  // bottom
};

inline constexpr std::array<float, 48> texture_coords = {
    0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, // x = -0.5
    0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, // z = 0.5
    0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, // x = 0.5
    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, // z = -0.5
    0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, // top
    1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, // bottom
};

// The texture coordinates that show each side face upright seen from outside: v = 1 along its top
// edge and u growing to the right; the top and bottom keep the cube mesh's. The cube mesh's own
// coordinates turn the picture a quarter on the x sides and mirror it on z = -0.5; the first kinds keep
// them.
inline constexpr std::array<float, 48> upright_texture_coords = [] {
    std::array<float, 48> coords = texture_coords;
    // By side face: the axis along which its right-hand edge lies, and which way along it.
    constexpr std::array<std::array<int, 2>, 4> right_of_face = {{{2, 1}, {0, 1}, {2, -1}, {0, -1}}};
    for (std::size_t face = 0; face < 4; ++face)
        for (std::size_t corner = 0; corner < vertices_per_face; ++corner) {
            const std::size_t vertex = face * vertices_per_face + corner;
            const auto [axis, sign] = right_of_face[face];
            coords[2 * vertex] = 0.5f + static_cast<float>(sign) * positions[3 * vertex + static_cast<std::size_t>(axis)];
            coords[2 * vertex + 1] = 0.5f + positions[3 * vertex + 1];
        }
    return coords;
}();

// The cell offset each face looks out to, in world cells (a cell's y names its upper face, so the
// cell above is y + 1).
inline constexpr std::array<std::array<int, 3>, 6> face_neighbour = {{
    {-1, 0, 0},
    {0, 0, 1},
    {1, 0, 0},
    {0, 0, -1},
    {0, 1, 0},
    {0, -1, 0},
}};

} // namespace cube_mesh
