// The server's rules for the new ways of moving, driven without a connection: a game that claims flight
// on a server without --allow-flying stays on the ground (its body walks, and it is told so), with the
// option the server's body flies as the game's does and no answer is needed; every welcome says which.
// Joining players without a kept place are spread over free cells on the ground near the spawn, in the
// classic land (the first where the spawn always was) and in the natural one.

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "authority_outputs.hpp"
#include "server/world_authority.hpp"
#include "voxel_grid.hpp"
#include "world/fixed_step.hpp"
#include "world/land.hpp"
#include "world/space_query.hpp"
#include "zib/body_in_world.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

namespace {

using server::world_authority;

world_authority::clock::duration steps(int n) {
    return std::chrono::duration_cast<world_authority::clock::duration>(
        std::chrono::duration<double, std::milli>(n * physics_step));
}

TEST(FlyingOnAServer, AClaimedFlightStaysOnTheGroundWithoutTheOptionAndFliesWithIt) {
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "--allow-flying" : "no option");
        temp_folder dir;
        world_authority world(dir.path / "world.zib", 4, {}, allowed);
        const auto now = world_authority::clock::now();
        const glm::vec3 spawn = world.place_of("alice");
        const auto welcomes = to<net::welcome>(1, world.join(1, "alice", spawn, now));
        ASSERT_EQ(welcomes.size(), 1u);
        EXPECT_EQ(welcomes[0].flying_allowed, allowed);
        honest_body game(spawn);
        std::size_t answers = 0;
        for (int i = 1; i <= 30; ++i)
            answers += to<net::player_state>(1, world.receive(1, game.step(zib::move_fly | zib::move_jump), now + steps(i))).size();
        const net::player_state server_body = *world.body_of(1);
        EXPECT_GT(game.body.position.y, spawn.y + 7.0f) << "the game's body did not fly";
        if (allowed) {
            EXPECT_EQ(answers, 0u) << "an honest flight was corrected";
            EXPECT_EQ(server_body.position, game.body.position);
        } else {
            EXPECT_GT(answers, 0u) << "the game was never told its body walks";
            const zib::player physics;
            const float apex = physics.jump_start_speed * physics.jump_start_speed / (2.0f * physics.gravity);
            EXPECT_LE(server_body.position.y, spawn.y + apex + 0.01f) << "the server's body flew";
        }
    }
}

// The classic land and the natural one (a flat field of grass for now): six players join one after
// another, each given the place place_of has for it at that moment, as the hub does.
TEST(SpreadSpawns, JoiningPlayersGetDistinctFreeCellsOnTheGroundNearTheSpawn) {
    for (const voxel_grid::land_kind kind : {voxel_grid::land_kind::classic, voxel_grid::land_kind::natural}) {
        SCOPED_TRACE(std::string(voxel_grid::land_name(kind)));
        temp_folder dir;
        const voxel_grid::land ground{kind, 7};
        world_authority world(dir.path / "world.zib", 4, voxel_grid::land_choice{ground, {}, {}});
        voxel_grid::chunked_voxel_grid cells;
        cells.ground = ground;
        const auto now = world_authority::clock::now();
        std::vector<glm::vec3> places;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "player-" + std::to_string(i);
            const glm::vec3 place = world.place_of(name);
            ASSERT_EQ(to<net::welcome>(i + 1, world.join(i + 1, name, place, now)).size(), 1u);
            places.push_back(place);
        }
        if (kind == voxel_grid::land_kind::classic) {
            EXPECT_EQ(places[0].x, 0.5f) << "the first is not where the spawn always was";
            EXPECT_EQ(places[0].z, 0.5f) << "the first is not where the spawn always was";
        }
        for (std::size_t i = 0; i < places.size(); ++i) {
            const glm::vec3& p = places[i];
            SCOPED_TRACE("player " + std::to_string(i));
            EXPECT_EQ(p.x - std::floor(p.x), 0.5f) << "not a cell's centre";
            EXPECT_EQ(p.z - std::floor(p.z), 0.5f) << "not a cell's centre";
            EXPECT_TRUE(server::body_fits(cells, p));
            EXPECT_FALSE(server::body_fits(cells, p - glm::vec3(0.0f, 1.0f, 0.0f))) << "no ground under it";
            EXPECT_LE(std::abs(p.x - places[0].x) + std::abs(p.z - places[0].z), 4.0f) << "far from the spawn";
            for (std::size_t j = 0; j < i; ++j) {
                const util::AABB a = zib::player::body_box(p), b = zib::player::body_box(places[j]);
                const bool overlap = a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y &&
                                     b.min.y < a.max.y && a.min.z < b.max.z && b.min.z < a.max.z;
                EXPECT_FALSE(overlap) << "inside player " << j << "'s body";
            }
        }
    }
}

// One who leaves frees its cell: the next to join takes it again.
TEST(SpreadSpawns, ACellLeftByAPlayerIsTheNextJoinersAgain) {
    temp_folder dir;
    world_authority world(dir.path / "world.zib", 4);
    const auto now = world_authority::clock::now();
    const glm::vec3 first = world.place_of("ann");
    world.join(1, "ann", first, now);
    const glm::vec3 second = world.place_of("bob");
    ASSERT_NE(second, first);
    world.join(2, "bob", second, now);
    world.leave(1);
    EXPECT_EQ(world.place_of("cat"), first);
}

} // namespace
