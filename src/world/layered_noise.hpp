#pragma once
// Layers of the seedless simplex noise for a seeded land: each octave's domain is shifted by an offset
// drawn from the seed (seed_hash), so two seeds give unrelated land from the same noise. 2-D layers are
// summed in double, the 3-D noise runs in float as simplex.hpp computes it; no step depends on the
// build, so a land is the same in Debug, under the sanitizers and in release.

#include <array>
#include <cmath>
#include <cstdint>

#include "simplex.hpp"
#include "world/seed_hash.hpp"

namespace voxel_grid {

// An offset of the noise domain in [0, 256): the permutation repeats every 256 units, so larger offsets
// add nothing, and 1/65536 steps keep the result exact in float as in double.
inline double noise_offset(std::uint64_t seed, std::uint64_t purpose, std::int64_t octave,
                           std::int64_t axis) {
    return static_cast<double>(seed_hash(seed, purpose, octave, axis) >> 40) / 65536.0;
}

// Octaves of 2-D noise: the first with the given wavelength in cells, each next one half as long and
// weighted by persistence. The sum is divided by the total weight, so values lie in about -1..1.
class noise_layer_2d {
public:
    static constexpr int max_octaves = 6;

    noise_layer_2d(std::uint64_t seed, std::uint64_t purpose, double wavelength, int octaves,
                   double persistence)
        : frequency(1.0 / wavelength), octaves(octaves < max_octaves ? octaves : max_octaves) {
        double weight = 1.0;
        double total = 0.0;
        for (int i = 0; i < this->octaves; ++i) {
            dx[i] = noise_offset(seed, purpose, i, 0);
            dz[i] = noise_offset(seed, purpose, i, 1);
            weights[i] = weight;
            total += weight;
            weight *= persistence;
        }
        for (int i = 0; i < this->octaves; ++i)
            weights[i] /= total;
    }

    double at(double x, double z) const {
        double sum = 0.0;
        double f = frequency;
        for (int i = 0; i < octaves; ++i, f *= 2.0)
            sum += weights[i] * util::detail::noise2d(x * f + dx[i], z * f + dz[i]);
        return sum;
    }

    // Ridged: each octave folded at zero and squared, so its zero lines become sharp crests; 0..1.
    double ridged_at(double x, double z) const {
        double sum = 0.0;
        double f = frequency;
        for (int i = 0; i < octaves; ++i, f *= 2.0) {
            const double crest = 1.0 - std::fabs(util::detail::noise2d(x * f + dx[i], z * f + dz[i]));
            sum += weights[i] * crest * crest;
        }
        return sum;
    }

private:
    double frequency;
    int octaves;
    std::array<double, max_octaves> dx{}, dz{}, weights{};
};

// One octave of 3-D noise, centred on 0 (about -0.5..0.5), with its own wavelengths across and up.
class noise_layer_3d {
public:
    noise_layer_3d(std::uint64_t seed, std::uint64_t purpose, double wavelength_across, double wavelength_up)
        : across(1.0 / wavelength_across), up(1.0 / wavelength_up), dx(noise_offset(seed, purpose, 0, 0)),
          dy(noise_offset(seed, purpose, 0, 1)), dz(noise_offset(seed, purpose, 0, 2)) {}

    float at(int x, int y, int z) const {
        return util::detail::noise3d(static_cast<float>(x * across + dx), static_cast<float>(y * up + dy),
                                     static_cast<float>(z * across + dz)) -
               1.0f;
    }

private:
    double across, up;
    double dx, dy, dz;
};

} // namespace voxel_grid
