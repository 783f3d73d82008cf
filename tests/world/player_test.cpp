// The player's walking, jumping, falling and collision, on small hand-built worlds of solid cells. The
// cells follow the world's convention: cell (x, y, z) spans x..x+1, y-1..y, z..z+1, and a box overlaps
// every cell from fromGlmVec3(min) to fromGlmVec3(max).

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "coord.hpp"
#include "player_body.hpp"
#include "util/volumes.hpp"
#include "zib/player.hpp"

namespace {

using namespace player_test;
using voxel_grid::world_coord;

constexpr float fall_per_step = 0.32666665f;

static_assert(!std::is_copy_assignable_v<zib::player>, "the constants make a player unassignable");

// Solid cells: everything up to floor_top (top face at height floor_top), plus a set of single cells.
struct cell_world {
    int floor_top = INT_MIN;
    std::set<world_coord> solid;

    bool is_solid(const world_coord& c) const { return c.y <= floor_top || solid.count(c) != 0; }

    void fill(int x0, int x1, int y0, int y1, int z0, int z1) {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                for (int z = z0; z <= z1; ++z)
                    solid.insert(world_coord(x, y, z));
    }

    bool is_free(const util::AABB& box) const {
        const auto lo = world_coord::fromGlmVec3(box.min);
        const auto hi = world_coord::fromGlmVec3(box.max);
        for (int x = lo.x; x <= hi.x; ++x)
            for (int y = lo.y; y <= hi.y; ++y)
                for (int z = lo.z; z <= hi.z; ++z)
                    if (is_solid(world_coord(x, y, z)))
                        return false;
        return true;
    }
};

bool is_finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class Player : public ::testing::Test {
protected:
    cell_world world;
    zib::player p;

    void SetUp() override {
        p.is_space_free_query = [this](const util::AABB& box) { return world.is_free(box); };
    }

    void place(const glm::vec3& feet, const glm::vec3& view) {
        p.position = feet;
        p.view_vector = view;
    }

    // One step; the body must never end up overlapping a solid cell.
    void update() {
        p.update(step);
        ASSERT_TRUE(world.is_free(body_at(p.position))) << "body overlaps a solid cell at " << p.position.x
                                                        << ", " << p.position.y << ", " << p.position.z;
    }
};

TEST(PlayerDefaults, new_player_is_grounded_at_the_origin_and_every_box_is_free) {
    zib::player p;
    EXPECT_EQ(p.position, glm::vec3(0, 0, 0));
    EXPECT_EQ(p.velocity, glm::vec3(0, 0, 0));
    EXPECT_TRUE(p.grounded);
    EXPECT_TRUE(p.is_space_free_query(util::AABB(0, -100, 0, 1, 1, 1)));
    p.position = glm::vec3(-2, 3, 4);
    EXPECT_EQ(p.eye_point(), glm::vec3(-2, 3 + 1.72f, 4));
}

// Walking speed 8 over one step is 0.26666665; friction leaves 6, and the next move restores 8.
TEST_F(Player, forward_step_on_flat_ground_moves_0_26666665_and_leaves_velocity_6) {
    struct Case {
        std::string name;
        glm::vec3 feet;
        glm::vec3 view;
        glm::vec3 unit; // direction of travel
    };
    const std::vector<Case> cases = {
        {"along +x", {0.5f, 0.05f, 0.5f}, {1, 0, 0}, {1, 0, 0}},
        {"along -x at negative coordinates", {-20.3f, 0.05f, -7.5f}, {-1, 0, 0}, {-1, 0, 0}},
        {"along -z", {3.5f, 0.05f, 1.5f}, {0, 0, -1}, {0, 0, -1}},
        {"along +z looking down 45 degrees",
         {-3.5f, 0.05f, -1.5f},
         {0, -0.70710678f, 0.70710678f},
         {0, 0, 1}},
    };
    world.floor_top = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.feet, c.view);
        p.velocity = glm::vec3(0);
        p.grounded = true;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const glm::vec3 before = p.position;
            p.move(zib::player::forward);
            EXPECT_FLOAT_EQ(glm::dot(p.velocity, c.unit), 8.0f);
            update();
            const glm::vec3 moved = p.position - before;
            EXPECT_NEAR(glm::dot(moved, c.unit), 0.26666665f, 1e-6f);
            EXPECT_NEAR(glm::length(moved - c.unit * glm::dot(moved, c.unit)), 0.0f, 1e-6f);
            EXPECT_FLOAT_EQ(glm::dot(p.velocity, c.unit), 6.0f);
            EXPECT_TRUE(p.grounded);
            EXPECT_EQ(p.position.y, before.y);
        }
    }
}

// The max/min rule per axis: a key raises a component towards the wanted one, never slows a faster
// movement the same way, and in the air wants only a tenth of the walking speed.
TEST(PlayerMove, raises_each_component_towards_the_wanted_one) {
    struct Case {
        std::string name;
        bool grounded;
        glm::vec3 view;
        glm::vec3 velocity;
        zib::player::direction d;
        glm::vec3 expected;
    };
    using zib::player;
    const std::vector<Case> cases = {
        {"ground, from rest", true, {1, 0, 0}, {0, 0, 0}, player::forward, {8, 0, 0}},
        {"air, from rest", false, {1, 0, 0}, {0, 0, 0}, player::forward, {0.8f, 0, 0}},
        {"air, faster the same way is kept", false, {1, 0, 0}, {5, 0, 0}, player::forward, {5, 0, 0}},
        {"air, opposite movement is turned", false, {1, 0, 0}, {-5, 0, 0}, player::forward, {0.8f, 0, 0}},
        {"air, backward cuts forward movement", false, {1, 0, 0}, {5, 0, 0}, player::backward, {-0.8f, 0, 0}},
        {"ground, faster backward is kept", true, {1, 0, 0}, {-12, 0, 0}, player::backward, {-12, 0, 0}},
        {"vertical velocity untouched", false, {1, 0, 0}, {0, -3, 0}, player::forward, {0.8f, -3, 0}},
        {"wanted 0 cuts a positive component", true, {1, 0, 0}, {0, 0, 2}, player::forward, {8, 0, 0}},
        {"wanted 0 keeps a negative component", true, {1, 0, 0}, {0, 0, -2}, player::forward, {8, 0, -2}},
        {"right of -z is +x", true, {0, 0, -1}, {0, 0, 0}, player::right, {8, 0, 0}},
        {"left of -z is -x", true, {0, 0, -1}, {0, 0, 0}, player::left, {-8, 0, 0}},
        {"right of +x is +z", true, {1, 0, 0}, {0, 0, 0}, player::right, {0, 0, 8}},
        {"diagonal forward", true, {0.6f, 0, -0.8f}, {0, 0, 0}, player::forward, {4.8f, 0, -6.4f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zib::player p;
        p.grounded = c.grounded;
        p.view_vector = c.view;
        p.velocity = c.velocity;
        p.move(c.d);
        EXPECT_NEAR(p.velocity.x, c.expected.x, 1e-5f);
        EXPECT_EQ(p.velocity.y, c.expected.y);
        EXPECT_NEAR(p.velocity.z, c.expected.z, 1e-5f);
    }
}

// Sideways walking follows the horizontal length of the view; forward and backward are normalised.
TEST(PlayerMove, looking_60_degrees_up_or_down_halves_sideways_speed_only) {
    using zib::player;
    for (const float vertical : {0.86602540f, -0.86602540f}) {
        SCOPED_TRACE(vertical);
        const glm::vec3 view(0, vertical, -0.5f);
        const struct {
            player::direction d;
            glm::vec3 expected;
        } cases[] = {{player::forward, {0, 0, -8}},
                     {player::backward, {0, 0, 8}},
                     {player::right, {4, 0, 0}},
                     {player::left, {-4, 0, 0}}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.d);
            zib::player p;
            p.view_vector = view;
            p.move(c.d);
            EXPECT_NEAR(p.velocity.x, c.expected.x, 1e-5f);
            EXPECT_NEAR(p.velocity.z, c.expected.z, 1e-5f);
        }
    }
}

// A view with no horizontal part gives no direction to walk in: the key asks for no movement, and
// nothing turns into NaN. A view only a hair off the vertical still walks at full speed.
TEST(PlayerMove, view_without_horizontal_part_asks_for_no_movement) {
    using zib::player;
    const glm::vec3 views[] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 0}};
    for (const auto& view : views) {
        for (const auto d : {player::forward, player::backward, player::left, player::right}) {
            SCOPED_TRACE(testing::Message() << "view y " << view.y << " direction " << d);
            zib::player p;
            p.position = glm::vec3(1, 2, 3);
            p.view_vector = view;
            p.move(d);
            EXPECT_EQ(p.velocity, glm::vec3(0, 0, 0));
            p.velocity = glm::vec3(-3, 0, -3);
            p.move(d);
            EXPECT_EQ(p.velocity, glm::vec3(-3, 0, -3));
            p.update(step);
            EXPECT_TRUE(is_finite(p.position));
            EXPECT_TRUE(is_finite(p.velocity));
        }
    }
}

TEST(PlayerMove, view_a_hair_off_the_vertical_walks_at_full_speed) {
    zib::player p;
    p.view_vector = glm::vec3(1e-30f, -1, -1e-30f);
    p.move(zib::player::forward);
    ASSERT_TRUE(is_finite(p.velocity));
    EXPECT_NEAR(p.velocity.x, 8 * 0.70710678f, 1e-5f);
    EXPECT_NEAR(p.velocity.z, -8 * 0.70710678f, 1e-5f);
}

TEST(PlayerFriction, keeps_75_percent_on_the_ground_and_99_in_the_air) {
    for (const bool grounded : {true, false}) {
        SCOPED_TRACE(grounded);
        zib::player p;
        p.position = glm::vec3(0, 20, 0);
        p.grounded = grounded;
        p.velocity = glm::vec3(4, 0, -2);
        // The default query finds the ground test free, so a grounded start becomes airborne; keep it
        // on something for the grounded case.
        if (grounded)
            p.is_space_free_query = [](const util::AABB& box) { return box.min.y > 19.95f; };
        p.update(step);
        EXPECT_EQ(p.grounded, grounded);
        const float keep = grounded ? 0.75f : 0.99f;
        EXPECT_FLOAT_EQ(p.velocity.x, 4 * keep);
        EXPECT_FLOAT_EQ(p.velocity.z, -2 * keep);
    }
}

TEST_F(Player, jump_from_rest_rises_for_16_steps_to_about_1_307) {
    world.floor_top = 0;
    place({0.5f, 0.05f, 0.5f}, {0, 0, -1});
    const float start = p.position.y;
    p.jump();
    EXPECT_FALSE(p.grounded);
    EXPECT_EQ(p.velocity.y, 4.9f);

    std::vector<float> heights{start};
    for (int i = 0; i < 17; ++i) {
        p.jump(); // airborne: no effect
        const float v_before = p.velocity.y;
        update();
        EXPECT_NEAR(p.velocity.y, v_before - fall_per_step, 1e-6f);
        heights.push_back(p.position.y);
    }
    for (int i = 1; i <= 15; ++i)
        EXPECT_GT(heights[i], heights[i - 1]) << "step " << i;
    EXPECT_GE(heights[16], heights[15]);
    EXPECT_LT(heights[17], heights[16]);
    EXPECT_NEAR(heights[16] - start, 1.307f, 1e-3f);
}

// Landing leaves the player at its last free height, less than one step's fall above the surface,
// with vertical speed 0; the next jump starts from there.
TEST_F(Player, jump_lands_back_on_the_floor_and_can_jump_again) {
    world.floor_top = 4;
    place({-6.5f, 4.05f, -2.5f}, {0, 0, -1});
    p.jump();
    int steps = 0;
    while (!p.grounded && steps < 100) {
        update();
        ++steps;
    }
    ASSERT_TRUE(p.grounded);
    EXPECT_EQ(p.velocity.y, 0);
    EXPECT_GT(p.position.y, 4.0f);
    EXPECT_LT(p.position.y, 4.0f + 5.3f * step_s);
    p.jump();
    EXPECT_EQ(p.velocity.y, 4.9f);
}

// Holding forward and jump towards a ledge: one cube high is climbed, two are not.
TEST_F(Player, one_cube_ledge_can_be_climbed_by_jumping_two_cannot) {
    struct Case {
        std::string name;
        int ledge_cells;
        bool climbed;
    };
    const std::vector<Case> cases = {{"one cube", 1, true}, {"two cubes", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world = cell_world{};
        world.floor_top = 0;
        world.fill(3, 60, 1, c.ledge_cells, -3, 3); // ledge face at x = 3, top at height ledge_cells
        place({1.0f, 0.05f, 0.5f}, {1, 0, 0});
        p.velocity = glm::vec3(0);
        p.grounded = true;
        for (int i = 0; i < 90; ++i) {
            p.move(zib::player::forward);
            p.jump();
            update();
        }
        if (c.climbed) {
            EXPECT_GT(p.position.x, 4.0f);
            EXPECT_GT(p.position.y, 1.0f);
        } else {
            EXPECT_LT(p.position.x + 0.4f, 3.0f);
            EXPECT_LT(p.position.y, 2.0f);
        }
    }
}

// The ground test looks 0.1 below the feet: 0.05 above a cube keeps the player standing, 0.15 lets it
// fall. The first airborne step starts at vertical speed 0 and so keeps the height.
TEST_F(Player, ground_is_found_up_to_0_1_below_the_feet) {
    struct Case {
        std::string name;
        world_coord cube;
        glm::vec3 offset; // feet relative to the centre of the cube's top face
        bool stays_grounded;
    };
    const std::vector<Case> cases = {
        {"0.05 above", {0, 0, 0}, {0, 0.05f, 0}, true},
        {"0.15 above", {0, 0, 0}, {0, 0.15f, 0}, false},
        {"0.05 above, negative cell", {-5, 10, -7}, {0, 0.05f, 0}, true},
        {"0.15 above, negative cell", {-5, 10, -7}, {0, 0.15f, 0}, false},
        {"0.05 above, body over the corner", {-5, 3, 8}, {-0.85f, 0.05f, 0.85f}, true},
        {"0.05 above, body just past the edge", {-5, 3, 8}, {-0.95f, 0.05f, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world = cell_world{};
        world.solid.insert(c.cube);
        const glm::vec3 top_centre(c.cube.x + 0.5f, static_cast<float>(c.cube.y), c.cube.z + 0.5f);
        place(top_centre + c.offset, {0, 0, -1});
        p.velocity = glm::vec3(0);
        p.grounded = true;
        const float start = p.position.y;

        update();
        EXPECT_EQ(p.grounded, c.stays_grounded);
        EXPECT_EQ(p.position.y, start);
        EXPECT_EQ(p.velocity.y, 0);
        update();
        EXPECT_EQ(p.position.y, start);
        if (c.stays_grounded) {
            EXPECT_TRUE(p.grounded);
            continue;
        }
        EXPECT_FLOAT_EQ(p.velocity.y, -fall_per_step);
        update();
        EXPECT_LT(p.position.y, start);
    }
}

// Axes are tested apart: the blocked component stops and its coordinate stays, the other moves on.
TEST_F(Player, walking_diagonally_into_a_wall_slides_along_it) {
    struct Case {
        std::string name;
        glm::vec3 feet;
        glm::vec3 view;
        int blocked_axis; // 0 for x, 2 for z
        float wall_limit; // the feet coordinate on the blocked axis never passes this
    };
    const std::vector<Case> cases = {
        {"wall at x = 3, walking +x +z", {1.0f, 0.05f, 0.5f}, {1, 0, 1}, 0, 2.6f},
        {"wall at z = -10, walking -x -z", {-20.5f, 0.05f, -7.0f}, {-1, 0, -1}, 2, -8.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world = cell_world{};
        world.floor_top = 0;
        if (c.blocked_axis == 0)
            world.fill(3, 3, 1, 3, -50, 50);
        else
            world.fill(-60, 10, 1, 3, -10, -10);
        place(c.feet, glm::normalize(c.view));
        p.velocity = glm::vec3(0);
        p.grounded = true;
        const int free_axis = 2 - c.blocked_axis;
        bool was_blocked = false;
        for (int i = 0; i < 30; ++i) {
            SCOPED_TRACE(i);
            p.move(zib::player::forward);
            const glm::vec3 before = p.position;
            const float free_speed = p.velocity[free_axis];
            update();
            EXPECT_NEAR(p.position[free_axis] - before[free_axis], free_speed * step_s, 1e-5f);
            if (p.position[c.blocked_axis] == before[c.blocked_axis]) {
                was_blocked = true;
                EXPECT_EQ(p.velocity[c.blocked_axis], 0);
            } else {
                EXPECT_FALSE(was_blocked) << "moved on after the wall stopped it";
            }
        }
        EXPECT_TRUE(was_blocked);
        const float distance_to_wall = std::abs(c.wall_limit - p.position[c.blocked_axis]);
        EXPECT_LT(distance_to_wall, 8 * 0.70710678f * step_s);
        EXPECT_GT(std::abs(p.position[free_axis] - c.feet[free_axis]), 5.0f);
    }
}

// A refused upward move ends the jump with vertical speed 0 and grounded set; the next ground test
// finds air below and the player falls back.
TEST_F(Player, jump_into_a_ceiling_stops_and_falls_back) {
    world.floor_top = 0;
    world.solid.insert(world_coord(0, 3, 0)); // spans heights 2..3, 0.23 above the standing head
    place({0.5f, 0.05f, 0.5f}, {0, 0, -1});
    p.jump();
    update();
    EXPECT_FALSE(p.grounded);
    const float highest = p.position.y;
    update(); // the head would enter the ceiling cell
    EXPECT_TRUE(p.grounded);
    EXPECT_EQ(p.velocity.y, 0);
    EXPECT_EQ(p.position.y, highest);
    update();
    EXPECT_FALSE(p.grounded);
    for (int i = 0; i < 20; ++i)
        update();
    EXPECT_TRUE(p.grounded);
    EXPECT_GT(p.position.y, 0);
    EXPECT_LT(p.position.y, highest);
}

// With nothing solid anywhere the player still never goes below height 0: it comes to rest less than
// one step's fall above 0, and every later step down is refused again.
TEST(PlayerFalling, never_goes_below_height_0) {
    zib::player p;
    p.position = glm::vec3(3, 2, -3);
    p.grounded = false;
    int steps = 0;
    while (!p.grounded && steps < 60) {
        p.update(step);
        ASSERT_GE(p.position.y, 0);
        ++steps;
    }
    ASSERT_TRUE(p.grounded);
    EXPECT_EQ(p.velocity.y, 0);
    const float rest = p.position.y;
    EXPECT_LT(rest, 7 * step_s);
    for (int i = 0; i < 30; ++i) {
        p.update(step);
        ASSERT_GE(p.position.y, 0);
        ASSERT_LE(p.position.y, rest);
    }
}

} // namespace
