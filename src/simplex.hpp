#pragma once
// Seedless simplex noise in two and three dimensions, summed over octaves of doubling frequency.
// The precision of every step (double in 2-D, float with double literals in 3-D) is part of the
// result: the terrain depends on the exact values, so do not "tidy" the arithmetic.

#include <array>
#include <cmath>

namespace util {
// Internal kernels. A named namespace rather than an anonymous one: the inline front ends below are
// defined in every translation unit that includes this header and must all refer to the same entities.
namespace detail {

// Vectors from a cube's centre to the midpoints of its edges; 2-D noise uses their x and y.
inline constexpr float grad[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
                                      {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
                                      {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};

// Perlin's reference permutation of 0..255.
inline constexpr int permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,
    69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,
    94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136,
    171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161,
    1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126,
    255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193,
    238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// The permutation stored twice in a row, so that a hashed index (at most 511) never wraps.
constexpr std::array<int, 512> doubled_permutation() {
    std::array<int, 512> table{};
    for (int n = 0; n < 512; ++n)
        table[n] = permutation[n % 256];
    return table;
}
inline constexpr std::array<int, 512> perm = doubled_permutation();

inline float dot(const float g[3], float x, float y) {
    return g[0] * x + g[1] * y;
}

inline float dot(const float g[3], float x, float y, float z) {
    return (g[0] * x + g[1] * y) + g[2] * z;
}

inline double noise2d(double xin, double yin) {
    const double F2 = 0.5 * (std::sqrt(3.0) - 1.0);
    const double G2 = (3.0 - std::sqrt(3.0)) / 6.0;

    // Skew into the simplex grid to find the cell, then unskew back to its origin.
    const double s = (xin + yin) * F2;
    const int i = static_cast<int>(std::floor(xin + s));
    const int j = static_cast<int>(std::floor(yin + s));
    const double t = (i + j) * G2;
    const double X0 = i - t;
    const double Y0 = j - t;
    const double x0 = xin - X0;
    const double y0 = yin - Y0;

    // Which of the two triangles of the cell: a tie takes the upper one.
    int i1, j1;
    if (x0 > y0) {
        i1 = 1;
        j1 = 0;
    } else {
        i1 = 0;
        j1 = 1;
    }

    const double x1 = x0 - i1 + G2;
    const double y1 = y0 - j1 + G2;
    const double x2 = x0 - 1.0 + 2.0 * G2;
    const double y2 = y0 - 1.0 + 2.0 * G2;

    // The low byte of the cell index, also for negative indices.
    const int ii = i & 255;
    const int jj = j & 255;
    const int gi0 = perm[ii + perm[jj]] % 12;
    const int gi1 = perm[ii + i1 + perm[jj + j1]] % 12;
    const int gi2 = perm[ii + 1 + perm[jj + 1]] % 12;

    const auto corner = [](double x, double y, int gi) {
        double t = 0.5 - x * x - y * y;
        if (t < 0)
            return 0.0;
        t *= t;
        return t * t * dot(grad[gi], static_cast<float>(x), static_cast<float>(y));
    };
    const double n0 = corner(x0, y0, gi0);
    const double n1 = corner(x1, y1, gi1);
    const double n2 = corner(x2, y2, gi2);

    return 70.0 * (n0 + n1 + n2);
}

inline float noise3d(float xin, float yin, float zin) {
    const float F3 = 1.0 / 3.0;
    const float G3 = 1.0 / 6.0;

    const float s = (xin + yin + zin) * F3;
    const int i = static_cast<int>(std::floor(xin + s));
    const int j = static_cast<int>(std::floor(yin + s));
    const int k = static_cast<int>(std::floor(zin + s));
    const float t = (i + j + k) * G3;
    const float X0 = i - t;
    const float Y0 = j - t;
    const float Z0 = k - t;
    const float x0 = xin - X0;
    const float y0 = yin - Y0;
    const float z0 = zin - Z0;

    // The second and third corners of the simplex, by the rank of the offsets.
    int i1, j1, k1, i2, j2, k2;
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }

    const float x1 = x0 - i1 + G3;
    const float y1 = y0 - j1 + G3;
    const float z1 = z0 - k1 + G3;
    const float x2 = x0 - i2 + 2.0 * G3;
    const float y2 = y0 - j2 + 2.0 * G3;
    const float z2 = z0 - k2 + 2.0 * G3;
    const float x3 = x0 - 1.0 + 3.0 * G3;
    const float y3 = y0 - 1.0 + 3.0 * G3;
    const float z3 = z0 - 1.0 + 3.0 * G3;

    const int ii = i & 255;
    const int jj = j & 255;
    const int kk = k & 255;
    const int gi0 = perm[ii + perm[jj + perm[kk]]] % 12;
    const int gi1 = perm[ii + i1 + perm[jj + j1 + perm[kk + k1]]] % 12;
    const int gi2 = perm[ii + i2 + perm[jj + j2 + perm[kk + k2]]] % 12;
    const int gi3 = perm[ii + 1 + perm[jj + 1 + perm[kk + 1]]] % 12;

    const auto corner = [](float x, float y, float z, int gi) {
        float t = 0.6 - x * x - y * y - z * z;
        if (t < 0)
            return 0.0f;
        t *= t;
        return t * t * dot(grad[gi], x, y, z);
    };
    const float n0 = corner(x0, y0, z0, gi0);
    const float n1 = corner(x1, y1, z1, gi1);
    const float n2 = corner(x2, y2, z2, gi2);
    const float n3 = corner(x3, y3, z3, gi3);

    // Centred on 1, not 0.
    return 16.0 * (n0 + n1 + n2 + n3) + 1.0;
}

} // namespace detail

// Octaves double the frequency and add with weight 1: n octaves span roughly -n..n.
inline float simplex_noise(int octaves, float x, float y) {
    float value = 0;
    for (int i = 0; i < octaves; i++) {
        const double f = std::pow(2.0, i);
        value = detail::noise2d(f * x, f * y) + value;
    }
    return value;
}

// Octaves of the 3-D noise, which is centred on 1: n octaves span roughly 0.5n..1.5n.
inline float simplex_noise(int octaves, float x, float y, float z) {
    float value = 0;
    for (int i = 0; i < octaves; i++) {
        const double f = std::pow(2.0, i);
        value += detail::noise3d(f * x, f * y, f * z);
    }
    return value;
}

} // namespace util
