#include <cstdlib>

#include <gtest/gtest.h>

#include "streaming/detail_rings.hpp"

using namespace voxel_grid;

namespace {

// With a near range of 4 the levels end at 4, 8, 16 and 32 chunks, and level 4 goes on: at 64 chunks, the
// farthest view, too. Across or along a diagonal alike, as the distance is the larger of the two.
TEST(detail_rings, a_columns_level_doubles_its_reach_each_step) {
    const detail_rings rings(4);
    struct {
        int dx, dz, level;
    } const cases[] = {
        {0, 0, 0},   {4, 0, 0},  {-4, 4, 0},  {5, 0, 1},  {3, -5, 1},   {8, 8, 1},    {9, 0, 2},
        {0, -16, 2}, {17, 2, 3}, {-32, 0, 3}, {33, 0, 4}, {64, -64, 4}, {1000, 0, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rings.level_at(c.dx, c.dz), c.level) << c.dx << "," << c.dz;
    EXPECT_EQ(detail_rings(1).level_at(2, 0), 1);
    EXPECT_THROW(detail_rings(0), std::invalid_argument);
}

// What the borders between levels lean on, for every pair of neighbouring columns in a view of 70: two
// neighbours differ by at most one level, and where they differ the coarser one is farther from the
// eye's column along the axis they differ on, so an eye anywhere in its column is on the finer side of
// the plane between them. finer_sides says which sides those are.
TEST(detail_rings, the_eye_is_always_on_the_finer_side_of_a_border_between_levels) {
    for (const int near : {1, 2, 4, 8}) {
        SCOPED_TRACE(near);
        const detail_rings rings(near);
        for (int dx = -70; dx <= 70; ++dx)
            for (int dz = -70; dz <= 70; ++dz) {
                const int level = rings.level_at(dx, dz);
                const auto finer = rings.finer_sides(dx, dz);
                EXPECT_FALSE(finer[4] || finer[5]);
                for (int face = 0; face < 4; ++face) {
                    const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
                    const int nx = dx + out[0], nz = dz + out[2];
                    const int other = rings.level_at(nx, nz);
                    ASSERT_LE(std::abs(other - level), 1) << dx << "," << dz;
                    EXPECT_EQ(finer[static_cast<std::size_t>(face)], other < level);
                    if (other < level) {
                        // This column is the coarser: farther out on the axis of the step.
                        const bool along_x = out[0] != 0;
                        EXPECT_GT(std::abs(along_x ? dx : dz), std::abs(along_x ? nx : nz))
                            << dx << "," << dz;
                    }
                }
            }
    }
}

} // namespace
