#pragma once
// The unit cube every block is drawn with: 24 vertices (four per face, so each face carries a whole
// texture), their texture coordinates and 36 indices, centred on the origin. Faces come in the order
// x = -0.5, z = +0.5, x = +0.5, z = -0.5, top, bottom; every triangle winds counter-clockwise seen from
// outside.

#include <array>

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
