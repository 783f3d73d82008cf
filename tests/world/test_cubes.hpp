#pragma once
// The cube kinds the tests build cells of, one object each however many test files one compile unit
// holds (tests/CMakeLists.txt compiles a folder's files together).

#include "world/cube_template.hpp"

namespace test_cubes {

inline const voxel_grid::cube_template white_cube("white_cube", false);
inline const voxel_grid::cube_template red_cube("red_cube");
inline const voxel_grid::cube_template green_cube("green_cube");
// The solid cube the joined-world tests place.
inline const voxel_grid::cube_template& stone = white_cube;

}  // namespace test_cubes
