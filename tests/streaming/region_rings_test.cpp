#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/detail_rings.hpp"
#include "streaming/region_rings.hpp"

using namespace voxel_grid;

namespace {

// The level each column of a square around the eye is drawn at by a plan, and how many pieces drew it.
class drawn_levels {
public:
    drawn_levels(const chunk_column& eye, int reach) : eye_(eye), reach_(reach), side(2 * reach + 1) {
        level.assign(static_cast<std::size_t>(side * side), -1);
        times.assign(level.size(), 0);
    }

    void draw(int x, int z, int at) {
        if (!inside(x, z))
            return;
        level[index(x, z)] = at;
        ++times[index(x, z)];
    }

    bool inside(int x, int z) const { return std::abs(x - eye_.x) <= reach_ && std::abs(z - eye_.z) <= reach_; }
    int level_at(int x, int z) const { return level[index(x, z)]; }
    int times_at(int x, int z) const { return times[index(x, z)]; }

private:
    std::size_t index(int x, int z) const {
        return static_cast<std::size_t>((x - eye_.x + reach_) * side + (z - eye_.z + reach_));
    }

    chunk_column eye_;
    int reach_, side;
    std::vector<int> level, times;
};

drawn_levels levels_of(const ring_plan& plan, const chunk_column& eye, int reach) {
    drawn_levels drawn(eye, reach);
    for (const chunk_column& column : plan.whole)
        drawn.draw(column.x, column.z, 0);
    for (const auto& ring : plan.regions)
        for (const region_column& region : ring)
            for (int x = 0; x < region_chunks(region.level); ++x)
                for (int z = 0; z < region_chunks(region.level); ++z)
                    drawn.draw(region.first.x + x, region.first.z + z, region.level);
    return drawn;
}

// Eyes on and beside region edges of every level, on both sides of zero, and far out.
const std::vector<int> eye_places = {-1000017, -33, -32, -17, -16, -9, -1, 0, 1, 7, 8, 15, 16, 31, 1000000};

// For every eye (each pair of the places above), near range and view: each column within the view is drawn
// once (whole or by one region), and no two pieces overlap even past the view's edge; regions are aligned
// as region_place aligns them and each one's level is the one level_at gives its columns; a column is never
// drawn coarser than detail_rings draws it; neighbours differ by one level at most, the coarser one farther
// from the eye along the axis of their step; and a region's finer sides are exactly those across which
// the columns are drawn one level finer.
TEST(region_rings, every_column_in_view_is_drawn_once_and_neighbours_are_one_level_apart) {
    struct {
        int near, view;
    } const cases[] = {{2, 0}, {2, 3}, {2, 40}, {3, 70}, {4, 2}, {4, 9}, {4, 70}, {5, 100}, {8, 70}, {8, 140}};
    for (const auto& c : cases)
        for (const int ex : eye_places)
            for (const int ez : eye_places) {
                SCOPED_TRACE(testing::Message() << "near " << c.near << " view " << c.view << " eye " << ex << ","
                                                << ez);
                const region_rings rings(c.near);
                const detail_rings chunk_rings(c.near);
                const chunk_column eye{ex, ez};
                const ring_plan plan = rings.plan(eye, c.view);
                // Regions reach up to 15 chunks past the view: look that far to catch overlaps there too.
                const int reach = c.view + 16;
                const drawn_levels drawn = levels_of(plan, eye, reach);
                for (const auto& ring : plan.regions)
                    for (const region_column& region : ring) {
                        const region_place place = region.at_layer(-3);
                        ASSERT_EQ(place.first.x, region.first.x);
                        ASSERT_EQ(place.first.z, region.first.z);
                        ASSERT_EQ(rings.level_at(eye, region.first), region.level);
                        for (int face = 0; face < cube_mesh::face_count; ++face) {
                            const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
                            const int side = region_chunks(region.level);
                            const chunk_column across{region.first.x + (out[0] > 0 ? side : out[0]),
                                                      region.first.z + (out[2] > 0 ? side : out[2])};
                            EXPECT_EQ(region.finer[static_cast<std::size_t>(face)],
                                      out[1] == 0 && rings.level_at(eye, across) < region.level);
                        }
                    }
                for (int x = ex - reach; x <= ex + reach; ++x)
                    for (int z = ez - reach; z <= ez + reach; ++z) {
                        const bool in_view = std::abs(x - ex) <= c.view && std::abs(z - ez) <= c.view;
                        ASSERT_EQ(drawn.times_at(x, z), in_view ? 1 : drawn.times_at(x, z) > 0 ? 1 : 0) << x << "," << z;
                        if (drawn.times_at(x, z) == 0)
                            continue;
                        const int level = drawn.level_at(x, z);
                        ASSERT_EQ(level, rings.level_at(eye, {x, z})) << x << "," << z;
                        ASSERT_LE(level, chunk_rings.level_at(x - ex, z - ez)) << x << "," << z;
                        for (const auto& [nx, nz] : {std::pair{x + 1, z}, std::pair{x, z + 1}}) {
                            if (!drawn.inside(nx, nz) || drawn.times_at(nx, nz) == 0)
                                continue;
                            const int other = drawn.level_at(nx, nz);
                            ASSERT_LE(std::abs(other - level), 1) << x << "," << z;
                            if (other == level)
                                continue;
                            const bool along_x = nx != x;
                            const int near_d = std::abs(along_x ? x - ex : z - ez);
                            const int far_d = std::abs(along_x ? nx - ex : nz - ez);
                            // The coarser of the two is the farther along the step's axis.
                            ASSERT_EQ(other > level, far_d > near_d) << x << "," << z;
                        }
                    }
            }
}

// The regions a ring holds follow the near range, not the view: 3 (R + 1)^2 at each of levels 1 to 3 once the
// view reaches past them, whatever the eye's place; only the coarsest ring, which goes on to the view's edge,
// grows with it. The whole chunks are 2 (R + 1) columns a side, at least the R of detail_rings each way.
TEST(region_rings, a_ring_holds_the_same_number_of_regions_whatever_the_view) {
    struct {
        int near, view;
        std::size_t whole, level_1, level_2, level_3, level_4;
    } const cases[] = {
        // Short views cut the rings.
        {4, 4, 81, 0, 0, 0, 0},
        {4, 16, 100, 75, 56, 0, 0},
        {4, 32, 100, 75, 75, 56, 0},
        // Once the view reaches level 4, rings 1 to 3 stay as they are; ring 4 grows with the view.
        {4, 48, 100, 75, 75, 75, 24},
        {4, 64, 100, 75, 75, 75, 56},
        {4, 128, 100, 75, 75, 75, 264},
        {2, 64, 36, 27, 27, 27, 72},
        {3, 64, 64, 48, 48, 48, 65},
        {8, 64, 324, 243, 243, 208, 0},
        {8, 256, 324, 243, 243, 243, 1008},
    };
    for (const auto& c : cases)
        for (const int ex : eye_places)
            for (const int ez : eye_places) {
                SCOPED_TRACE(testing::Message() << "near " << c.near << " view " << c.view << " eye " << ex << ","
                                                << ez);
                const ring_plan plan = region_rings(c.near).plan({ex, ez}, c.view);
                EXPECT_EQ(plan.whole.size(), c.whole);
                EXPECT_EQ(plan.regions[0].size(), c.level_1);
                EXPECT_EQ(plan.regions[1].size(), c.level_2);
                EXPECT_EQ(plan.regions[2].size(), c.level_3);
                EXPECT_EQ(plan.regions[3].size(), c.level_4);
            }
}

TEST(region_rings, a_near_range_outside_two_to_its_most_or_an_eye_outside_the_world_is_refused) {
    EXPECT_THROW(region_rings(1), std::invalid_argument);
    EXPECT_NO_THROW(region_rings(2));
    EXPECT_NO_THROW(region_rings(region_rings::most_near_range));
    EXPECT_THROW(region_rings(region_rings::most_near_range + 1), std::invalid_argument);
    EXPECT_THROW(region_rings(4).plan({0, 0}, -1), std::invalid_argument);
    EXPECT_THROW(region_rings(4).plan({region_rings::most_eye + 1, 0}, 8), std::invalid_argument);
    EXPECT_NO_THROW(region_rings(4).plan({-region_rings::most_eye, region_rings::most_eye}, 8));
}

} // namespace
