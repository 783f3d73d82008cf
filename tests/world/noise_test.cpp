#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "simplex.hpp"

namespace {

TEST(simplex_tables, permutation_of_0_to_255_stored_twice) {
    const std::set<int> values(util::detail::perm.begin(), util::detail::perm.begin() + 256);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 255);
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ(util::detail::perm[n + 256], util::detail::perm[n]) << n;
    EXPECT_EQ(util::detail::perm[0], 151);
    EXPECT_EQ(util::detail::perm[255], 180);
}

TEST(simplex_noise, no_octaves_gives_zero) {
    for (int octaves : {0, -1, -100}) {
        EXPECT_EQ(util::simplex_noise(octaves, 0.3f, 0.7f), 0.0f);
        EXPECT_EQ(util::simplex_noise(octaves, 0.3f, 0.7f, 1.1f), 0.0f);
    }
}

TEST(simplex_noise, origin) {
    // In 2-D only the first corner is in reach and its offset is zero; the 3-D noise is centred on 1.
    EXPECT_EQ(util::detail::noise2d(0.0, 0.0), 0.0);
    EXPECT_EQ(util::detail::noise3d(0.0f, 0.0f, 0.0f), 1.0f);
    for (int octaves : {1, 2, 5}) {
        EXPECT_EQ(util::simplex_noise(octaves, 0.0f, 0.0f), 0.0f);
        EXPECT_EQ(util::simplex_noise(octaves, 0.0f, 0.0f, 0.0f), static_cast<float>(octaves));
    }
}

// Reference values from an independent implementation of the same rules with float rounding emulated
// step by step. Exact equality: the terrain depends on these bits.
TEST(simplex_noise, matches_reference_values_2d) {
    struct {
        float x, y, one_octave, three_octaves;
    } const cases[] = {
        {0.3f, 0.3f, -0.49894288182258606f, -0.20890302956104279f},
        {1.7f, -2.2f, 0.03237059712409973f, 0.33189839124679565f},
        {-0.25f, 0.25f, 0.4222022593021393f, 0.9211469292640686f},
        {123.456f, -78.9f, -0.18403904139995575f, 0.7873222231864929f},
        {-300.5f, 512.25f, 0.5967628955841064f, 0.20728160440921783f},
        {0.0104166f, 0.0208333f, -0.04537514969706535f, -0.30490565299987793f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(util::simplex_noise(1, c.x, c.y), c.one_octave);
        EXPECT_EQ(util::simplex_noise(3, c.x, c.y), c.three_octaves);
    }
}

TEST(simplex_noise, matches_reference_values_3d) {
    struct {
        float x, y, z, one_octave, three_octaves;
    } const cases[] = {
        {0.3f, 0.3f, 0.3f, 1.4535870552062988f, 3.566727638244629f},
        {1.7f, -2.2f, 0.4f, 1.14219069480896f, 3.009232759475708f},
        {-0.25f, 0.25f, 5.5f, 1.218126654624939f, 3.2491817474365234f},
        {123.456f, -78.9f, 3.25f, 0.8235830068588257f, 2.982339859008789f},
        {-300.5f, 512.25f, -1.0f, 1.0182188749313354f, 2.7402431964874268f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ", " << c.z << ")");
        EXPECT_EQ(util::simplex_noise(1, c.x, c.y, c.z), c.one_octave);
        EXPECT_EQ(util::simplex_noise(3, c.x, c.y, c.z), c.three_octaves);
    }
}

TEST(simplex_noise, cells_256_apart_hash_alike_also_below_zero) {
    // Moving by 256 cells along the skewed grid's i axis changes only the cell index, whose low byte
    // selects the gradients: the value must come back (up to the rounding of the shifted input).
    const double G2 = (3.0 - std::sqrt(3.0)) / 6.0;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-3.0, 3.0);
    for (int n = 0; n < 200; ++n) {
        const double x = coord(rng), y = coord(rng);
        for (int cells : {256, -256, 512, -1024}) {
            const double dx = cells * (1.0 - G2), dy = -cells * G2;
            ASSERT_NEAR(util::detail::noise2d(x + dx, y + dy), util::detail::noise2d(x, y), 1e-9)
                << x << ", " << y << " shifted by " << cells;
        }
        // In 3-D a shift of 256 along every axis moves i, j and k by 256 each.
        const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(x * y);
        ASSERT_NEAR(util::detail::noise3d(fx - 256.0f, fy - 256.0f, fz - 256.0f),
                    util::detail::noise3d(fx, fy, fz), 2e-3);
    }
}

TEST(simplex_noise, one_octave_2d_stays_within_unit_range) {
    float lowest = 0, highest = 0;
    for (int i = -400; i < 400; ++i)
        for (int j = -400; j < 400; ++j) {
            const float v = util::simplex_noise(1, i * 0.0731f, j * 0.0597f);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LE(highest, 1.0f);
    // The sample is large enough to see most of the range.
    EXPECT_LT(lowest, -0.8f);
    EXPECT_GT(highest, 0.8f);
}

TEST(simplex_noise, is_continuous_across_cell_borders) {
    // A wrong corner choice or hash shows as a jump between neighbouring samples.
    const float step = 1e-3f;
    for (int n = 0; n < 20000; ++n) {
        const float x = -10.0f + n * step;
        const float y = 0.37f * x + 1.3f;
        ASSERT_LT(std::abs(util::simplex_noise(1, x + step, y) - util::simplex_noise(1, x, y)), 0.02f) << x;
    }
}

} // namespace
