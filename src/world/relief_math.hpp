#pragma once
// A smooth step from 0 to 1 between two edges, which the natural land's masks use to fade features in.

#include <algorithm>

namespace voxel_grid {

inline double smoothstep(double edge0, double edge1, double v) {
    const double t = std::clamp((v - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

} // namespace voxel_grid
