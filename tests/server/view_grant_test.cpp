// The real zib-server grants each game the view distance it asks for, up to --max-view-distance, tells
// it so in the welcome, and relays the edits within the range granted; the option takes 1 to 32; a game
// of the previous protocol, which asked nothing, is refused at its hello.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "body_probe.hpp"
#include "served_player.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

using namespace std::chrono_literals;

namespace {

// Hello, then a login asking for `view_distance`: the welcome, or nothing.
std::optional<net::welcome> join_asking(test_client& c, const std::string& name, int view_distance) {
    c.send(net::hello{});
    if (!c.wait_for<net::hello>())
        return std::nullopt;
    c.send(net::login{name, "password of " + name, view_distance});
    return c.wait_for<net::welcome>(20s);
}

TEST(ViewGrant, AGameAskingMoreThanTheMostIsGrantedTheMostAndSentEditsThatFar) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    // The two who watch were last here 6 chunks out on x from the edited cell's chunk, high above it:
    // they join there.
    const glm::vec3 spawn = [&] {
        server_process server(world);
        test_client scout(server.port, dir.path / "pins-s");
        const auto joined = join_asking(scout, "scout", 2);
        EXPECT_TRUE(joined) << scout.what_came();
        EXPECT_EQ(server.stop(), 0);
        return joined ? joined->position : glm::vec3(0.0f);
    }();
    const int cell_chunk = static_cast<int>(std::floor(free_cell_beside(spawn).x / 16.0f));
    const glm::vec3 out((cell_chunk + 6) * 16.0f + 8.0f, 24.0f, spawn.z);
    keep_places(world, {{"far", out}, {"near", out}});

    server_process server(world, {"--max-view-distance", "6", "--idle-timeout", "60"});
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client editor(server.port, dir.path / "pins-e");
    test_client far(server.port, dir.path / "pins-f");
    test_client near_sighted(server.port, dir.path / "pins-n");

    const auto editor_joined = join_asking(editor, "editor", 2);
    ASSERT_TRUE(editor_joined) << editor.what_came();
    EXPECT_EQ(editor_joined->view_distance, 2);
    const auto far_joined = join_asking(far, "far", 8);
    ASSERT_TRUE(far_joined) << far.what_came();
    EXPECT_EQ(far_joined->view_distance, 6);
    const auto near_joined = join_asking(near_sighted, "near", 4);
    ASSERT_TRUE(near_joined) << near_sighted.what_came();
    EXPECT_EQ(near_joined->view_distance, 4);

    EXPECT_EQ(far_joined->position, out);
    EXPECT_EQ(near_joined->position, out);
    ASSERT_EQ(editor_joined->position, spawn);
    served_player edits(editor, editor_joined->position);

    ASSERT_TRUE(edits.edit_goes_through());
    const voxel_grid::world_coord cell = edits.where();
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    std::optional<net::edit_result> seen;
    std::uint32_t sequence = 0;
    while (!seen && std::chrono::steady_clock::now() < give_up) {
        far.send(net::player_input{++sequence, 0, glm::vec3(0.0f, 0.0f, -1.0f)});
        if (auto r = far.wait_for<net::edit_result>(200ms); r && r->cell == cell)
            seen = r;
    }
    ASSERT_TRUE(seen) << "the edit 6 chunks away did not reach the player granted 6: " << far.what_came();
    EXPECT_EQ(seen->request_id, 0u);
    EXPECT_TRUE(seen->applied);

    // The edit went out to every player before `far` read it; the near-sighted player's own request,
    // answered after, is the first edit result it gets: the edit beyond its range of 4 never came.
    const voxel_grid::world_coord beyond_reach{cell.x, cell.y + 60, cell.z};
    near_sighted.send(net::edit_request{77, beyond_reach, voxel_grid::cube_template("green_cube", false)});
    const auto first = near_sighted.wait_for<net::edit_result>();
    ASSERT_TRUE(first) << near_sighted.what_came();
    EXPECT_EQ(first->request_id, 77u) << "an edit beyond a range of 4 reached the player granted 4";
    EXPECT_EQ(server.stop(), 0) << server.read_log();
}

// --max-view-distance: 1 to the farthest a game draws, each end granted to a game asking the farthest;
// just past either end the server exits with status 2 at once.
TEST(ViewGrant, TheMostTakesItsEndsAndRefusesJustPastThem) {
    temp_folder dir;
    for (const int most : {1, net::max_view_distance}) {
        SCOPED_TRACE("--max-view-distance " + std::to_string(most));
        server_process server((dir.path / ("world-" + std::to_string(most) + ".zib")).string(),
                              {"--max-view-distance", std::to_string(most)});
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client c(server.port, dir.path / ("pins-" + std::to_string(most)));
        const auto joined = join_asking(c, "asker", net::max_view_distance);
        ASSERT_TRUE(joined) << c.what_came();
        EXPECT_EQ(joined->view_distance, most);
        EXPECT_EQ(server.stop(), 0) << server.read_log();
    }
    for (const int past : {0, net::max_view_distance + 1}) {
        SCOPED_TRACE("--max-view-distance " + std::to_string(past));
        server_process server((dir.path / "never.zib").string(), {"--max-view-distance", std::to_string(past)});
        EXPECT_EQ(server.port, 0) << server.read_log();
        EXPECT_EQ(server.exit_status(), 2) << server.read_log();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "never.zib")) << "a refused server opened its world";
}

TEST(ViewGrant, AGameOfThePreviousProtocolIsRefusedAtItsHello) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client old(server.port, dir.path / "pins");
    const auto answer = old.join("old", "password of old", net::hello{net::protocol_version - 1});
    ASSERT_TRUE(std::holds_alternative<net::refusal>(answer)) << old.what_came();
    EXPECT_EQ(std::get<net::refusal>(answer).reason, net::refusal_reason::version_mismatch);
    EXPECT_EQ(server.stop(), 0) << server.read_log();
}

} // namespace
