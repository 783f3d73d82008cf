// The body in water and in flight, on small hand-built worlds of kinds: it sinks slowly, swims up with
// Space, bobs at the surface and climbs out onto a shore one cell high (not two), moves slower in water;
// flying it rises and descends with the keys, stays up with none, and walls and floors still stop it. A
// body on dry land, or holding the descend key without flying, moves exactly as before.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "kind_cells.hpp"
#include "world/space_query.hpp"
#include "zib/body_in_world.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

namespace {

using voxel_grid::water_kind;
using voxel_grid::stone_kind;

constexpr glm::vec3 east{1.0f, 0.0f, 0.0f};

// A sea over x < 3: water from the sea floor (top at -6) up to the surface at height 0; east of it a
// shore whose top is `shore_top` (1: one cell above the water).
kind_cells sea_and_shore(int shore_top = 1) {
    kind_cells world;
    world.floor_top = -6;
    world.fill(-20, 2, -5, 0, -20, 20, water_kind);
    world.fill(3, 20, -5, shore_top, -20, 20, stone_kind);
    return world;
}

zib::player body_in(const kind_cells& world, const glm::vec3& feet) {
    zib::player body;
    zib::put_in_world(body, world);
    body.lowest_feet = -100.0f;
    body.position = feet;
    body.grounded = false;
    return body;
}

void steps(zib::player& body, int count, std::uint8_t moves, const glm::vec3& view = east) {
    for (int i = 0; i < count; ++i)
        zib::step_body(body, view, moves);
}

TEST(Swimming, AWetBodySinksSlowlyAndAFallIntoWaterIsBraked) {
    const kind_cells world = sea_and_shore();
    zib::player still = body_in(world, {-10.0f, -3.0f, 0.5f});
    steps(still, 30, 0);
    EXPECT_GT(-3.0f - still.position.y, 0.4f) << "it does not sink";
    EXPECT_LT(-3.0f - still.position.y, 1.0f) << "it sinks as fast as it would fall";
    EXPECT_GE(still.velocity.y, -still.sink_speed - 1e-4f);

    zib::player diver = body_in(world, {-10.0f, -0.5f, 0.5f});
    diver.velocity.y = -10.0f;
    steps(diver, 30, 0);
    EXPECT_GT(diver.velocity.y, -2.0f) << "a second after the dive it still falls";
    EXPECT_GT(diver.position.y, -6.0f) << "it went through the sea floor";
}

TEST(Swimming, SpaceSwimsUpAndHeldAtTheSurfaceTheBodyBobsWithItsHeadOut) {
    const kind_cells world = sea_and_shore();
    zib::player body = body_in(world, {-10.0f, -5.0f, 0.5f});
    steps(body, 90, zib::move_jump);
    EXPECT_GT(body.position.y, -0.6f) << "three seconds of swimming up did not reach the surface";
    float lowest = body.position.y, highest = body.position.y;
    for (int i = 0; i < 90; ++i) {
        steps(body, 1, zib::move_jump);
        lowest = std::min(lowest, body.position.y);
        highest = std::max(highest, body.position.y);
    }
    EXPECT_GT(lowest + body.eye_height, 0.5f) << "the eyes went under";
    EXPECT_LT(highest, 0.3f) << "it rose out of the water as from the ground";
    EXPECT_LT(lowest, highest) << "it does not bob";
}

TEST(Swimming, TheLegsPushSlowerInWaterThanOnLand) {
    const kind_cells world = sea_and_shore();
    zib::player swimmer = body_in(world, {-15.0f, -3.0f, 0.5f});
    kind_cells land;
    land.floor_top = 0;
    zib::player walker = body_in(land, {-15.0f, 0.01f, 0.5f});
    steps(swimmer, 30, zib::move_forward);
    steps(walker, 30, zib::move_forward);
    const float swum = swimmer.position.x + 15.0f, walked = walker.position.x + 15.0f;
    EXPECT_GT(walked, 5.0f);
    EXPECT_LT(swum, 0.6f * walked);
    EXPECT_GT(swum, 0.3f * walked) << "the legs hardly move it";
}

TEST(Swimming, PressedAgainstAShoreOneCellHighWithSpaceTheBodyClimbsOutButNotOntoTwo) {
    const struct {
        const char* name;
        int shore_top;
        std::uint8_t moves;
        bool out;
    } cases[] = {
        {"one cell, W and Space", 1, zib::move_forward | zib::move_jump, true},
        {"one cell, W alone", 1, zib::move_forward, false},
        {"two cells, W and Space", 2, zib::move_forward | zib::move_jump, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kind_cells world = sea_and_shore(c.shore_top);
        zib::player body = body_in(world, {0.0f, -1.0f, 0.5f});
        steps(body, 90, c.moves);
        steps(body, 30, zib::move_forward);
        EXPECT_EQ(body.position.x > 3.0f, c.out) << "at " << body.position.x << " " << body.position.y;
        if (c.out) {
            EXPECT_GT(body.position.y, 1.0f);
            EXPECT_TRUE(body.grounded);
        }
    }
}

TEST(Flying, SpaceRisesShiftDescendsNothingHoldsItUpAndTheGroundStopsIt) {
    kind_cells world;
    world.floor_top = 0;
    zib::player body = body_in(world, {0.5f, 0.01f, 0.5f});
    body.grounded = true;
    steps(body, 30, zib::move_fly | zib::move_jump);
    EXPECT_NEAR(body.position.y, 0.01f + body.fly_climb_speed, 1e-3f);
    EXPECT_FALSE(body.grounded);
    const float up = body.position.y;
    steps(body, 60, zib::move_fly);
    EXPECT_EQ(body.position.y, up) << "a flyer fell";
    steps(body, 60, zib::move_fly | zib::move_jump | zib::move_descend);
    EXPECT_EQ(body.position.y, up) << "Space and Shift together moved it";
    steps(body, 60, zib::move_fly | zib::move_descend);
    EXPECT_GT(body.position.y, 0.0f) << "it flew into the ground";
    EXPECT_LT(body.position.y, 0.5f);
    EXPECT_TRUE(body.grounded);
    // Without the fly bit the step walks again: gravity holds it and the descend key does nothing.
    zib::player walker = body_in(world, {0.5f, 3.0f, 0.5f});
    steps(walker, 30, zib::move_descend);
    zib::player plain = body_in(world, {0.5f, 3.0f, 0.5f});
    steps(plain, 30, 0);
    EXPECT_EQ(walker.position, plain.position);
    EXPECT_LT(walker.position.y, 3.0f);
}

TEST(Flying, AWallAndACeilingStopAFlyerThatMovesFasterThanAWalker) {
    kind_cells world;
    world.floor_top = 0;
    world.fill(6, 6, 1, 30, -5, 5, stone_kind); // a wall east, faces at x = 6
    world.fill(-5, 5, 10, 10, -5, 5, stone_kind); // a ceiling, its lower face at 9
    zib::player flyer = body_in(world, {0.5f, 3.0f, 0.5f});
    steps(flyer, 60, zib::move_fly | zib::move_forward | zib::move_jump);
    EXPECT_LE(flyer.position.x + 0.4f, 6.0f) << "flew into the wall";
    EXPECT_GT(flyer.position.x + 0.4f, 5.5f) << "never reached the wall"; // within a step of it
    EXPECT_LE(flyer.position.y + 1.72f, 9.0f) << "flew into the ceiling";
    EXPECT_GT(flyer.position.y + 1.72f, 8.7f);

    kind_cells open;
    open.floor_top = 0;
    zib::player fast = body_in(open, {0.5f, 3.0f, 0.5f});
    zib::player walker = body_in(open, {0.5f, 0.01f, 0.5f});
    walker.grounded = true;
    steps(fast, 30, zib::move_fly | zib::move_forward);
    steps(walker, 30, zib::move_forward);
    EXPECT_GT(fast.position.x - 0.5f, 1.3f * (walker.position.x - 0.5f));
    EXPECT_EQ(fast.position.y, 3.0f);
}

// The water query sees no water on dry land, and the descend key is nothing to a walker: every step is
// the one the body took before either existed, to the bit.
TEST(DryLand, ABodyWithTheWaterQueryMovesAsOneWithout) {
    kind_cells world;
    world.floor_top = 0;
    world.fill(3, 3, 1, 1, -5, 5, stone_kind);
    zib::player with_water = body_in(world, {0.5f, 2.0f, 0.5f});
    zib::player without = with_water;
    without.is_in_water_query = [](const util::AABB&) { return false; };
    const std::uint8_t moves[] = {0, zib::move_forward, zib::move_forward | zib::move_jump, zib::move_left,
                                  zib::move_backward | zib::move_right | zib::move_jump};
    const glm::vec3 view = glm::normalize(glm::vec3(0.8f, -0.3f, 0.4f));
    for (int i = 0; i < 300; ++i) {
        const std::uint8_t m = moves[(i / 17) % 5];
        zib::step_body(with_water, view, static_cast<std::uint8_t>(m | zib::move_descend));
        zib::step_body(without, view, m);
        ASSERT_EQ(with_water.position, without.position) << "step " << i;
        ASSERT_EQ(with_water.velocity, without.velocity) << "step " << i;
        ASSERT_EQ(with_water.grounded, without.grounded) << "step " << i;
    }
}

TEST(WaterQuery, TheWaterBoxIsWetOnlyWithTheBodyAFewTenthsIn) {
    const kind_cells world = sea_and_shore();
    const struct {
        const char* name;
        glm::vec3 feet;
        bool wet;
    } cases[] = {
        {"deep under", {-5.0f, -3.0f, 0.5f}, true},
        {"feet 0.45 under the surface", {-5.0f, -0.45f, 0.5f}, true},
        {"feet 0.35 under the surface", {-5.0f, -0.35f, 0.5f}, false},
        {"on the shore beside the water", {3.4f, 1.01f, 0.5f}, false},
        {"standing on the water's edge cell", {2.5f, 0.01f, 0.5f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(voxel_grid::reaches_water(world, zib::player::water_box(c.feet)), c.wet) << c.name;
}

} // namespace
