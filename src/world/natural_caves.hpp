#pragma once
// The caves of the natural land: worms, where the zero sets of two 3-D noises cross, which makes long
// winding tubes. The noises are taken on a lattice every cave_step cells and interpolated between, a
// pure function of the cell and the seed; a lattice cube whose corners keep either noise away from
// zero holds no cave and is skipped whole.

#include <array>
#include <cstdint>

#include "world/layered_noise.hpp"

namespace voxel_grid {

inline constexpr int cave_step = 4;

// The two noises at the eight corners of a lattice cube, corner index dx + 2 dy + 4 dz.
struct cave_corners {
    std::array<float, 8> a{}, b{};
};

class cave_field {
public:
    explicit cave_field(std::uint64_t seed) : first(seed, 11, 72.0, 40.0), second(seed, 12, 72.0, 40.0) {}

    // Tubes about four cells across; a larger radius widens every cave at once.
    static constexpr float radius = 0.06f;
    // Within this many cells under the ground a tube narrows to a third of its width, so only a worm
    // passing right through the surface opens it, now and then, and the ground is not riddled.
    static constexpr int narrow_depth = 4;

    // The square of the tube's radius at depth cells below the top of the ground.
    static constexpr float radius_squared(int depth) {
        return depth < narrow_depth ? radius * radius / 9.0f : radius * radius;
    }

    void sample(int x, int y, int z, float& a, float& b) const {
        a = first.at(x, y, z);
        b = second.at(x, y, z);
    }

    // No cell of the cube can be cave: one noise stays beyond the radius on one side at every corner,
    // and so everywhere between them.
    static bool empty(const cave_corners& c) { return beyond(c.a) || beyond(c.b); }

    // Whether the cell at (fx, fy, fz) within the cube (each 0..cave_step-1) is cave. Callers that skip
    // empty cubes get the same answer as this, which asks empty() first.
    static bool carved(const cave_corners& c, int fx, int fy, int fz, int depth) {
        return !empty(c) && carved_in_open_cube(c, fx, fy, fz, depth);
    }

    // The same for a cube already known not to be empty.
    static bool carved_in_open_cube(const cave_corners& c, int fx, int fy, int fz, int depth) {
        const float a = interpolate(c.a, fx, fy, fz);
        const float b = interpolate(c.b, fx, fy, fz);
        return a * a + b * b < radius_squared(depth);
    }

    // The corners of the lattice cube holding the cell, for a single cell's question.
    cave_corners corners_around(int x, int y, int z) const {
        const int x0 = (x >> 2) * cave_step, y0 = (y >> 2) * cave_step, z0 = (z >> 2) * cave_step;
        cave_corners c;
        for (int i = 0; i < 8; ++i)
            sample(x0 + (i & 1) * cave_step, y0 + (i >> 1 & 1) * cave_step, z0 + (i >> 2) * cave_step, c.a[i],
                   c.b[i]);
        return c;
    }

    // Whether the cell at (x, y, z), depth cells below the top of its column's ground, is cave.
    bool cave_at(int x, int y, int z, int depth) const {
        return carved(corners_around(x, y, z), x & 3, y & 3, z & 3, depth);
    }

private:
    static bool beyond(const std::array<float, 8>& v) {
        bool above = true, below_ = true;
        for (const float value : v) {
            above = above && value > radius;
            below_ = below_ && value < -radius;
        }
        return above || below_;
    }

    static float interpolate(const std::array<float, 8>& v, int fx, int fy, int fz) {
        const float wx = static_cast<float>(fx) / cave_step, wy = static_cast<float>(fy) / cave_step,
                    wz = static_cast<float>(fz) / cave_step;
        const float x00 = v[0] + (v[1] - v[0]) * wx, x10 = v[2] + (v[3] - v[2]) * wx;
        const float x01 = v[4] + (v[5] - v[4]) * wx, x11 = v[6] + (v[7] - v[6]) * wx;
        const float y0 = x00 + (x10 - x00) * wy, y1 = x01 + (x11 - x01) * wy;
        return y0 + (y1 - y0) * wz;
    }

    noise_layer_3d first, second;
};

static_assert(cave_step == 4, "corners_around divides by shifting");

} // namespace voxel_grid
