// The walk through the land's openings: it reaches every chunk a straight line from the eye can reach
// (checked against lines cast through random openings), and holds back where no such line passes.

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "side_pairs.hpp"

#include "streaming/chunk_walk.hpp"

using namespace voxel_grid;
using namespace side_pairs;

namespace {

const view_range range{3, 3};
const chunk_coord centre(0, 0, 0);
const auto anywhere = [](const chunk_coord&) { return true; };

// A walk over the range around the origin with every chunk closed but those given.
chunk_walk closed_but(std::initializer_list<std::pair<chunk_coord, side_openings>> open) {
    chunk_walk walk;
    walk.reset(centre, range);
    for (int x = -range.horizontal; x <= range.horizontal; ++x)
        for (int y = -range.vertical; y <= range.vertical; ++y)
            for (int z = -range.horizontal; z <= range.horizontal; ++z)
                walk.set_openings(chunk_coord(x, y, z), no_side_open);
    for (const auto& [coord, openings] : open)
        walk.set_openings(coord, openings);
    return walk;
}

} // namespace

TEST(chunk_walk, open_land_is_reached_everywhere_and_the_walk_stays_in_range) {
    chunk_walk walk;
    walk.reset(centre, range);
    walk.walk_from(centre, anywhere);
    EXPECT_EQ(walk.chunks_entered(), range.chunk_count());
    EXPECT_TRUE(walk.reached(chunk_coord(3, -3, 3)));
    EXPECT_FALSE(walk.reached(chunk_coord(4, 0, 0)));
    EXPECT_FALSE(walk.holds(chunk_coord(0, 4, 0)));
}

TEST(chunk_walk, a_closed_chunk_is_drawn_but_hides_what_lies_straight_behind_it) {
    chunk_walk walk;
    walk.reset(centre, range);
    walk.set_openings(chunk_coord(1, 0, 0), no_side_open);
    walk.walk_from(centre, anywhere);
    EXPECT_TRUE(walk.reached(chunk_coord(1, 0, 0)));
    EXPECT_FALSE(walk.reached(chunk_coord(2, 0, 0)));
    EXPECT_FALSE(walk.reached(chunk_coord(3, 0, 0)));
    // Off the line, through open land.
    EXPECT_TRUE(walk.reached(chunk_coord(2, 1, 0)));
}

TEST(chunk_walk, every_side_is_open_leaving_the_eyes_chunk) {
    chunk_walk walk = closed_but({});
    walk.walk_from(centre, anywhere);
    for (const auto& [dx, dy, dz] : face_neighbour_offsets)
        EXPECT_TRUE(walk.reached(chunk_coord(dx, dy, dz)));
    EXPECT_EQ(walk.chunks_entered(), 7u);
}

TEST(chunk_walk, a_tunnel_that_turns_back_toward_the_eye_is_not_followed) {
    chunk_walk walk = closed_but({{chunk_coord(1, 0, 0), pairs({{low_x, high_x}})},
                                  {chunk_coord(2, 0, 0), pairs({{low_x, high_y}})},
                                  {chunk_coord(2, 1, 0), pairs({{low_y, low_x}, {low_y, high_y}})}});
    walk.walk_from(centre, anywhere);
    EXPECT_TRUE(walk.reached(chunk_coord(2, 1, 0)));
    EXPECT_TRUE(walk.reached(chunk_coord(2, 2, 0)));
    EXPECT_FALSE(walk.reached(chunk_coord(1, 1, 0)));
}

// A chunk entered by two sides leaves by the sides joined to either: here only the later entry (from
// (0, 1, 0), by its low x side) leads on.
TEST(chunk_walk, a_chunk_leaves_by_the_sides_joined_to_any_it_was_entered_by) {
    chunk_walk walk = closed_but({{chunk_coord(1, 0, 0), every_side_open},
                                  {chunk_coord(0, 1, 0), every_side_open},
                                  {chunk_coord(1, 1, 0), pairs({{low_x, high_x}})}});
    walk.walk_from(centre, anywhere);
    EXPECT_TRUE(walk.reached(chunk_coord(2, 1, 0)));
    EXPECT_FALSE(walk.reached(chunk_coord(1, 2, 0)));
}

TEST(chunk_walk, a_chunk_out_of_view_is_neither_reached_nor_passed) {
    chunk_walk walk;
    walk.reset(centre, range);
    walk.walk_from(centre, [](const chunk_coord& coord) { return coord.x <= 0; });
    EXPECT_FALSE(walk.reached(chunk_coord(1, 0, 0)));
    EXPECT_FALSE(walk.reached(chunk_coord(2, 0, 0)));
    EXPECT_TRUE(walk.reached(chunk_coord(-3, 3, -3)));
}

TEST(chunk_walk, walks_from_several_starts_add_up_and_a_start_out_of_range_reaches_nothing) {
    chunk_walk walk = closed_but({});
    walk.walk_from(chunk_coord(9, 0, 0), anywhere);
    EXPECT_EQ(walk.chunks_entered(), 0u);
    walk.walk_from(centre, anywhere);
    walk.walk_from(chunk_coord(1, 0, 0), anywhere);
    EXPECT_TRUE(walk.reached(chunk_coord(-1, 0, 0)));
    EXPECT_TRUE(walk.reached(chunk_coord(2, 0, 0)));
    EXPECT_TRUE(walk.reached(chunk_coord(1, 1, 0)));
    EXPECT_EQ(walk.chunks_entered(), 14u);
}

// Straight lines from random points of the eye's chunk through random openings: every chunk a line
// passes, up to and with the first whose cells do not join the side it came in by to the side it goes
// out by, is reached.
TEST(chunk_walk, reaches_every_chunk_a_straight_line_reaches) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> signed_unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 40; ++trial) {
        chunk_walk walk;
        walk.reset(centre, range);
        std::vector<side_openings> openings;
        for (int x = -range.horizontal; x <= range.horizontal; ++x)
            for (int y = -range.vertical; y <= range.vertical; ++y)
                for (int z = -range.horizontal; z <= range.horizontal; ++z) {
                    // Mostly open, so that lines go far.
                    side_openings open = no_side_open;
                    for (int bit = 0; bit < 15; ++bit)
                        if (unit(random) < 0.7f)
                            open = static_cast<side_openings>(open | 1u << bit);
                    walk.set_openings(chunk_coord(x, y, z), open);
                    openings.push_back(open);
                }
        const auto openings_at = [&](const std::array<int, 3>& c) {
            const int side = 2 * range.horizontal + 1, up = 2 * range.vertical + 1;
            return openings[static_cast<std::size_t>(((c[0] + range.horizontal) * up + c[1] + range.vertical) * side +
                                                     c[2] + range.horizontal)];
        };
        walk.walk_from(centre, anywhere);
        for (int line = 0; line < 200; ++line) {
            // In chunks: the eye's chunk spans 0 to 1 on every axis.
            std::array<float, 3> at = {unit(random), unit(random), unit(random)};
            std::array<float, 3> direction = {signed_unit(random), signed_unit(random), signed_unit(random)};
            std::array<int, 3> chunk = {0, 0, 0};
            int entered_by = -1;
            for (int step = 0; step < 30; ++step) {
                // The next border the line crosses.
                float nearest = INFINITY;
                std::size_t axis = 0;
                for (std::size_t a = 0; a < 3; ++a) {
                    if (direction[a] == 0.0f)
                        continue;
                    const float border = static_cast<float>(chunk[a] + (direction[a] > 0.0f ? 1 : 0));
                    const float t = (border - at[a]) / direction[a];
                    if (t < nearest) {
                        nearest = t;
                        axis = a;
                    }
                }
                const int leaving_by = static_cast<int>(2 * axis) + (direction[axis] > 0.0f ? 1 : 0);
                if (entered_by >= 0 && !sides_joined(openings_at(chunk), entered_by, leaving_by))
                    break;
                for (std::size_t a = 0; a < 3; ++a)
                    at[a] += direction[a] * nearest;
                chunk[axis] += direction[axis] > 0.0f ? 1 : -1;
                entered_by = leaving_by ^ 1;
                if (std::abs(chunk[0]) > range.horizontal || std::abs(chunk[1]) > range.vertical ||
                    std::abs(chunk[2]) > range.horizontal)
                    break;
                ASSERT_TRUE(walk.reached(chunk_coord(chunk[0], chunk[1], chunk[2])))
                    << "trial " << trial << " line " << line << " step " << step;
            }
        }
    }
}
