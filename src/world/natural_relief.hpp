#pragma once
// The height of the natural land's ground in every column, a pure function of the column and the seed:
// a continent noise lifts land out of the sea or sinks it into basins, hills roll over all of it, and a
// mask of ranges raises ridged mountains in some places only, so there are plains between them.
//
// Two lattices keep a chunk's cost to a few dozen samples: the slow continent and range masks are taken
// every broad_step cells, the hills and ridges every relief_step cells, and both are interpolated
// between; a column's height is the same whichever chunk asks for it. The broad masks alone bound the
// height from above and below, which is enough for chunks far above or below the ground.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "world/layered_noise.hpp"
#include "world/relief_math.hpp"

namespace voxel_grid {

inline constexpr int relief_step = 4;
inline constexpr int broad_step = 16;

// Heights are kept within these, whatever the noise says: the lowest leaves room for caves and the
// floor below the deepest basin, the highest keeps peaks inside the land's layers.
inline constexpr int relief_lowest = -36;
inline constexpr int relief_highest = 150;
// Above this the highest peaks rise half as fast, so few reach the cap and flatten there.
inline constexpr double relief_easing = 110.0;

// The slow masks at a place: the continent (below 0 sinks into the sea) and how mountainous (0..1).
struct broad_relief {
    double continent;
    double mountains;
};

// A bilinear blend of four values, fx and fz the place within the square (0..steps-1 of steps).
inline double blend(double v00, double v10, double v01, double v11, int fx, int fz, int steps) {
    const double wx = fx, ux = steps - fx;
    const double near_z = v00 * ux + v10 * wx;
    const double far_z = v01 * ux + v11 * wx;
    return (near_z * (steps - fz) + far_z * fz) / (steps * steps);
}

inline broad_relief blend(const broad_relief& b00, const broad_relief& b10, const broad_relief& b01,
                          const broad_relief& b11, int fx, int fz, int steps) {
    return {blend(b00.continent, b10.continent, b01.continent, b11.continent, fx, fz, steps),
            blend(b00.mountains, b10.mountains, b01.mountains, b11.mountains, fx, fz, steps)};
}

// The column's height from the four relief lattice values around it.
inline int interpolate_height(double c00, double c10, double c01, double c11, int fx, int fz) {
    return static_cast<int>(std::floor(blend(c00, c10, c01, c11, fx, fz, relief_step)));
}

class natural_relief {
public:
    natural_relief(std::uint64_t seed, int sea_level)
        : sea_level(sea_level), continent(seed, 1, 2400.0, 3, 0.45), hills(seed, 2, 180.0, 4, 0.5),
          ranges(seed, 3, 1300.0, 2, 0.4), ridges(seed, 4, 520.0, 3, 0.45) {}

    // The masks at a broad lattice point (x and z multiples of broad_step).
    broad_relief broad_at(int x, int z) const {
        const double c = continent.at(x, z);
        // Mountains rise only well inland, where the range noise is high.
        return {c, smoothstep(0.05, 0.4, ranges.at(x, z)) * smoothstep(-0.05, 0.2, c)};
    }

    // The masks at a relief lattice point, blended from the broad lattice around it.
    broad_relief broad_between(int x, int z) const {
        const int x0 = floor_to(x, broad_step), z0 = floor_to(z, broad_step);
        const int fx = (x - x0) / relief_step, fz = (z - z0) / relief_step;
        return blend(broad_at(x0, z0), broad_at(x0 + broad_step, z0), broad_at(x0, z0 + broad_step),
                     broad_at(x0 + broad_step, z0 + broad_step), fx, fz, broad_step / relief_step);
    }

    // The unrounded height at a relief lattice point (x and z multiples of relief_step) with its masks.
    double at_lattice(int x, int z, const broad_relief& b) const {
        const double h = hills.at(x, z);
        const double r = b.mountains > 0.0 ? ridges.ridged_at(x, z) : 0.0;
        return shaped(b, 9.0 * h * (1.0 + 2.0 * b.mountains) + b.mountains * 140.0 * r * r);
    }

    // No lattice value with these masks (nor any height between such values) is higher, or lower:
    // the hills' noise stays within -1..1 (taken as 1.1 to be safe) and the ridges within 0..1.
    double highest_with(const broad_relief& b) const {
        return shaped(b, 9.9 * (1.0 + 2.0 * b.mountains) + b.mountains * 140.0);
    }
    double lowest_with(const broad_relief& b) const { return shaped(b, -9.9 * (1.0 + 2.0 * b.mountains)); }

    // The height of the column: its top ground cell.
    int height(int x, int z) const {
        const int x0 = floor_to(x, relief_step), z0 = floor_to(z, relief_step);
        const auto at = [&](int px, int pz) { return at_lattice(px, pz, broad_between(px, pz)); };
        return interpolate_height(at(x0, z0), at(x0 + relief_step, z0), at(x0, z0 + relief_step),
                                  at(x0 + relief_step, z0 + relief_step), x - x0, z - z0);
    }

    // The multiple of step at or below v.
    static int floor_to(int v, int step) {
        return v >= 0 ? v / step * step : -((-v + step - 1) / step * step);
    }

private:
    // Increasing in the detail for any masks, so that bounds of the detail bound the height.
    double shaped(const broad_relief& b, double detail) const {
        const double height = sea_level + 5.0 + 48.0 * b.continent + b.mountains * 20.0 + detail;
        const double eased = height > relief_easing ? relief_easing + (height - relief_easing) * 0.5 : height;
        return std::clamp(eased, static_cast<double>(relief_lowest), static_cast<double>(relief_highest));
    }

    int sea_level;
    noise_layer_2d continent, hills, ranges, ridges;
};

static_assert(broad_step % relief_step == 0);

} // namespace voxel_grid
