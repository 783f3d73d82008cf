#pragma once
// The six sides of a chunk by name, in the order the openings number them, and the openings that join
// exactly the pairs of sides a test names.

#include <initializer_list>
#include <utility>

#include "streaming/chunk_openings.hpp"

namespace side_pairs {

inline constexpr int low_x = 0, high_x = 1, low_y = 2, high_y = 3, low_z = 4, high_z = 5;

inline voxel_grid::side_openings pairs(std::initializer_list<std::pair<int, int>> joined) {
    voxel_grid::side_openings openings = voxel_grid::no_side_open;
    for (const auto& [a, b] : joined)
        openings = static_cast<voxel_grid::side_openings>(openings | 1u << voxel_grid::side_pair_bit(a, b));
    return openings;
}

} // namespace side_pairs
