// The spawn search over a small fixture of columns: a sea at the spawn column, a cave under a surface,
// a tree, a ledge too close to the top of the search; it picks the nearest open ground's surface, never
// water, leaves, a log or a cave floor.

#include <optional>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "kind_cells.hpp"
#include "world/spawn_search.hpp"

namespace {

using namespace voxel_grid;

constexpr int top = 20, bottom = -10;

// The column (x, z) of stone up to `surface` (its top face), a cave of air from cave_low to cave_high.
void column(kind_cells& world, int x, int z, int surface, kind_id top_kind = grass_kind) {
    world.fill(x, x, bottom, surface - 1, z, z, stone_kind);
    world.fill(x, x, surface, surface, z, z, top_kind);
}

TEST(SpawnSearch, AColumnsGroundIsItsSurfaceWhenOpenAndNoneForSeaTreeOrNoRoom) {
    kind_cells world;
    column(world, 0, 0, 3);
    // A sea: water over the sand.
    column(world, 1, 0, -4, sand_kind);
    world.fill(1, 1, -3, 0, 0, 0, water_kind);
    // A cave under a surface: the cave's floor is open ground too, but below the surface.
    column(world, 2, 0, 6);
    world.fill(2, 2, 1, 3, 0, 0, empty_kind);
    // A tree on grass: a trunk, leaves on top.
    column(world, 3, 0, 2);
    world.fill(3, 3, 3, 6, 0, 0, log_kind);
    world.fill(3, 3, 7, 7, 0, 0, leaves_kind);
    // A trunk whose leaves were cut off.
    column(world, 4, 0, 2);
    world.fill(4, 4, 3, 6, 0, 0, log_kind);
    // Ground with a single cell of air under an overhang's top.
    column(world, 5, 0, 2);
    world.fill(5, 5, 4, 4, 0, 0, stone_kind);
    // Ground just under the search's top: no room counted above it.
    column(world, 6, 0, top - 1);
    const struct {
        const char* name;
        int x;
        std::optional<int> ground;
    } cases[] = {
        {"open grass", 0, 3}, {"sea", 1, std::nullopt}, {"cave under a surface", 2, 6},
        {"tree", 3, std::nullopt}, {"bare trunk", 4, std::nullopt}, {"overhang", 5, 4},
        {"at the top", 6, std::nullopt}, {"nothing at all", 9, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ground = ground_of_column(world, c.x, 0, top, bottom);
        EXPECT_EQ(ground ? std::optional<int>(ground->y) : std::nullopt, c.ground) << c.name;
    }
}

TEST(SpawnSearch, FromASeaTheNearestOpenGroundIsPickedNotACaveOrATree) {
    kind_cells world;
    // A sea everywhere within two columns of the spawn, a tree east of it and, a little farther, a cave
    // under a hill north-east and open ground far west.
    for (int x = -4; x <= 4; ++x)
        for (int z = -4; z <= 4; ++z) {
            column(world, x, z, -3, sand_kind);
            world.fill(x, x, -2, 0, z, z, water_kind);
        }
    column(world, 2, 0, 1);
    world.fill(2, 2, 2, 5, 0, 0, log_kind);
    world.fill(2, 2, 6, 6, 0, 0, leaves_kind);
    column(world, 2, 2, 8);
    world.fill(2, 2, 2, 4, 2, 2, empty_kind);
    column(world, -4, 0, 1);
    const auto found = find_open_ground(world, 0, 0, top, bottom, 4);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, world_coord(2, 8, 2));
    EXPECT_EQ(feet_on(*found), glm::vec3(2.5f, 8.25f, 2.5f));
    EXPECT_FALSE(find_open_ground(world, 0, 0, top, bottom, 1)) << "only sea within one column";
}

TEST(SpawnSearch, ColumnsGoOutwardsNearestFirstAndCoverTheSquare) {
    const auto offsets = columns_outwards(3);
    ASSERT_EQ(offsets.size(), 49u);
    EXPECT_EQ(offsets.front(), std::make_pair(0, 0));
    const std::set<std::pair<int, int>> distinct(offsets.begin(), offsets.end());
    EXPECT_EQ(distinct.size(), offsets.size());
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        const auto d = [](const std::pair<int, int>& o) { return o.first * o.first + o.second * o.second; };
        EXPECT_LE(d(offsets[i - 1]), d(offsets[i]));
    }
}

} // namespace
