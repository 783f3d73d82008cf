#pragma once
// Boxes of coordinates, and sums held in the range of int.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voxel_grid {

namespace detail {

// Every coordinate of the box between two corners, bounds inclusive, in the coordinates' own order
// (x slowest). Empty when max is below min on any axis.
template <typename Coord> std::vector<Coord> make_coord_range(const Coord& min, const Coord& max) {
    std::vector<Coord> range;
    if (max.x < min.x || max.y < min.y || max.z < min.z)
        return range;
    const auto extent = [](int lo, int hi) { return static_cast<std::size_t>(std::int64_t{hi} - lo + 1); };
    range.reserve(extent(min.x, max.x) * extent(min.y, max.y) * extent(min.z, max.z));
    // 64-bit counters: a bound of INT_MAX must not overflow the loop.
    for (std::int64_t x = min.x; x <= max.x; ++x)
        for (std::int64_t y = min.y; y <= max.y; ++y)
            for (std::int64_t z = min.z; z <= max.z; ++z)
                range.emplace_back(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    return range;
}

// v + d, held in the range of int instead of overflowing.
inline int add_clamped(int v, std::int64_t d) {
    const std::int64_t sum = v + d;
    return static_cast<int>(sum < INT_MIN ? INT_MIN : (sum > INT_MAX ? INT_MAX : sum));
}

} // namespace detail

} // namespace voxel_grid
