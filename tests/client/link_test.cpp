// Links to one real zib-server, each on a grid of its own: edits seen by the others, a refused edit
// undone, changed chunks sent to a player who joins (into a grid that holds the chunk already, and one
// that does not), the own body put back, other players moving and leaving (with messages unread); the
// chat's lines taken in order and the server's pings answered, so the list shows the round trips.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "../server/free_cells.hpp"
#include "../world/test_cubes.hpp"
#include "joined_link.hpp"
#include "../server/server_process.hpp"
#include "client/game_link.hpp"
#include "world/space_query.hpp"
#include "zib/body_step.hpp"

namespace {

using namespace std::chrono_literals;

using test_cubes::stone;

TEST(GameLink, EditsReachTheOthersRefusedOnesAreUndoneAndChangedChunksReachWhoJoinsLater) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();

    voxel_grid::chunked_voxel_grid grid_a;
    client::game_link a = join(server, "alice", dir, grid_a);
    const auto cells = free_cells_near(a.welcome().position);
    ASSERT_GE(cells.size(), 2u);
    const voxel_grid::world_coord before_b = cells[0], seen_by_b = cells[1];

    // Shown at once, kept once the server agrees.
    grid_a.set(before_b, stone);
    a.edit_made(before_b, stone);
    ASSERT_TRUE(pump_until({&a}, [&] { return a.edits_waiting() == 0; }));
    EXPECT_EQ(grid_a.get(before_b), stone);

    // Out of reach: refused, and the cell as the server has it again.
    const voxel_grid::world_coord far(before_b.x + 30, before_b.y, before_b.z);
    const voxel_grid::cube_template was = voxel_grid::chunked_voxel_grid().get(far);
    grid_a.set(far, stone);
    a.edit_made(far, stone);
    ASSERT_TRUE(pump_until({&a}, [&] { return a.edits_waiting() == 0; }));
    EXPECT_EQ(grid_a.get(far), was);

    // Bob's grid holds the chunk already (generated); Carol's does not: both get the changed chunk.
    voxel_grid::chunked_voxel_grid grid_b, grid_c;
    const voxel_grid::chunk_coord changed = voxel_grid::from_world_coord(before_b).first;
    ASSERT_NE(grid_b.get(before_b), stone);
    client::game_link b = join(server, "bob", dir, grid_b);
    EXPECT_TRUE(pump_until({&a, &b}, [&] { return grid_b.get(before_b) == stone; }));
    EXPECT_EQ(grid_b.take_changes()->back(), (voxel_grid::chunk_change{changed, 0b111111, true}))
        << "the chunk was not told as changed, so its mesh stays stale";
    client::game_link c = join(server, "carol", dir, grid_c);
    ASSERT_TRUE(pump_until({&a, &b, &c}, [&] { return c.chunks_kept() > 0; }));
    EXPECT_EQ(grid_c.find_data_chunk(changed), nullptr);
    EXPECT_EQ(grid_c.get(before_b), stone);

    // A later edit reaches the others' grids; dropped far away, the chunk comes back as the server has it.
    grid_a.set(seen_by_b, stone);
    a.edit_made(seen_by_b, stone);
    EXPECT_TRUE(pump_until({&a, &b, &c},
                           [&] { return grid_b.get(seen_by_b) == stone && grid_c.get(seen_by_b) == stone; }));
    grid_b.drop_unchanged_beyond(voxel_grid::chunk_coord(100, 0, 100), 1);
    EXPECT_EQ(grid_b.find_data_chunk(changed), nullptr);
    EXPECT_EQ(grid_b.get(seen_by_b), stone);
    EXPECT_EQ(grid_b.get(before_b), stone);
    EXPECT_FALSE(a.failure() || b.failure() || c.failure());
}

TEST(GameLink, OthersSeeAPlayerMoveAndLeaveAndAnImpossibleMoveIsPutBack) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    voxel_grid::chunked_voxel_grid grid_a, grid_b;
    client::game_link a = join(server, "alice", dir, grid_a);
    client::game_link b = join(server, "bob", dir, grid_b);
    ASSERT_TRUE(pump_until({&a, &b}, [&] { return b.players_at(client::clock::now()).size() == 1; }));

    // Alice jumps on the spot, looking along +x, her body stepped as the game steps it in her grid.
    zib::player body;
    body.position = a.welcome().position;
    body.grounded = false;
    body.is_space_free_query = [&grid_a](const util::AABB& box) { return voxel_grid::is_space_free(grid_a, box); };
    for (int step = 0; step < 10; ++step) {
        zib::step_body(body, {1.0f, 0.0f, 0.0f}, zib::move_jump);
        a.stepped(body, zib::move_jump);
        a.pump(client::clock::now());
        a.reconcile(body);
        std::this_thread::sleep_for(33ms);
    }
    const auto shows_alice_at = [&](const glm::vec3& where) {
        const auto shown = b.players_at(client::clock::now());
        return shown.size() == 1 && shown[0].name == "alice" &&
               glm::distance(shown[0].position, where) < 1e-3f &&
               glm::distance(shown[0].view, glm::vec3(1.0f, 0.0f, 0.0f)) < 1e-3f;
    };
    EXPECT_TRUE(pump_until({&a, &b}, [&] { return shows_alice_at(body.position); }));
    EXPECT_EQ(a.pull_backs(), 0u) << "an honest move was corrected";

    // Fifty cells in one step, which no move held did: the server's body stays, and hers is put back
    // there once, with the camera pulled back from where it was.
    zib::step_body(body, {1.0f, 0.0f, 0.0f}, 0);
    zib::player server_side = body;
    body.position.x += 50.0f;
    a.stepped(body, 0);
    ASSERT_TRUE(pump_until({&a}, [&] { return a.reconcile(body); }));
    EXPECT_LT(glm::distance(body.position, server_side.position), 1e-3f);
    EXPECT_EQ(a.pull_backs(), 1u);
    EXPECT_GT(a.view_offset(client::clock::now()).x, 0.0f);
    EXPECT_TRUE(pump_until({&a, &b}, [&] { return shows_alice_at(server_side.position); }))
        << "others saw the move no body made";

    // Bob moves while Alice reads nothing: she leaves with his moves unread, and the server still hears
    // her leave rather than a connection torn down.
    zib::player bob;
    bob.position = b.welcome().position;
    bob.grounded = false;
    bob.is_space_free_query = [&grid_b](const util::AABB& box) { return voxel_grid::is_space_free(grid_b, box); };
    for (int step = 0; step < 5; ++step) {
        zib::step_body(bob, {0.0f, 0.0f, -1.0f}, zib::move_jump);
        b.stepped(bob, zib::move_jump);
        b.pump(client::clock::now());
        std::this_thread::sleep_for(33ms);
    }
    std::this_thread::sleep_for(100ms);
    a.leave();
    EXPECT_FALSE(a.open());
    EXPECT_TRUE(pump_until({&b}, [&] { return b.players_at(client::clock::now()).empty(); }));
    EXPECT_TRUE(b.open());
    EXPECT_TRUE(server.log_shows("alice (127.0.0.1) left\n")) << server.read_log();
}

TEST(GameLink, ChatLinesArriveInOrderAndPingsAreAnsweredForTheList) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    voxel_grid::chunked_voxel_grid grid_a, grid_b;
    client::game_link a = join(server, "alice", dir, grid_a);
    client::game_link b = join(server, "bob", dir, grid_b);

    std::vector<net::chat_line> heard;
    a.say("Gr\u00fc\u00dfe!");
    a.say("second");
    ASSERT_TRUE(pump_until({&a, &b}, [&] {
        for (net::chat_line& line : b.take_chat())
            heard.push_back(std::move(line));
        return heard.size() >= 3;
    }));
    EXPECT_EQ(heard, (std::vector<net::chat_line>{{net::chat_source::joined, "bob", ""},
                                                  {net::chat_source::player, "alice", "Gr\u00fc\u00dfe!"},
                                                  {net::chat_source::player, "alice", "second"}}));

    // The first ping comes a second after the join; both links answer theirs as they pump.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(pump_until({&a, &b}, [&] {
        a.ask_player_list();
        std::this_thread::sleep_for(100ms);
        const auto& list = a.players_listed();
        return list && list->players.size() == 2 && list->players[0].round_trip_ms >= 0 &&
               list->players[1].round_trip_ms >= 0;
    }));
    EXPECT_EQ(a.players_listed()->players[0].name, "alice");
    EXPECT_EQ(a.players_listed()->players[1].name, "bob");
    EXPECT_LT(a.players_listed()->players[0].round_trip_ms, 1000);
    EXPECT_TRUE(a.open() && b.open());
}

} // namespace
