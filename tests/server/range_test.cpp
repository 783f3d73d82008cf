// The real zib-server relays a body only to the players whose range (4 chunks, the server's default)
// holds it: a near player is shown moving; one that flies out of range is taken from the view with
// player_left (it has not left the server) and its moves there are not sent; one that comes into range
// is shown at once, whether it moved in or the viewer did.

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "body_probe.hpp"
#include "served_player.hpp"
#include "server_process.hpp"
#include "test_client.hpp"
#include "joined_client.hpp"

using namespace std::chrono_literals;

namespace {

// The range is kept small (--max-view-distance 1: the chunks next to the player's), so that a walk of
// a few seconds takes a body out of it: two chunks on x from the spawn's chunk.
constexpr float out_x = 2 * 16.0f;

voxel_grid::chunk_coord chunk_of(const glm::vec3& feet) {
    return voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(feet)).first;
}

// Waits, talking as a game does so the idle limit never cuts the watcher, for a message of type T that
// `wanted` accepts.
template <typename T, typename Wanted> bool watch_for(test_client& watcher, Wanted wanted) {
    static std::uint32_t sequence = 0;
    // What came while the watcher waited for something else (a walker's answers) counts too.
    for (auto m = watcher.skipped.begin(); m != watcher.skipped.end(); ++m)
        if (const auto* got = std::get_if<T>(&*m); got && wanted(*got)) {
            watcher.skipped.erase(watcher.skipped.begin(), m + 1); // older news is used up with it
            return true;
        }
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    auto next_talk = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < give_up) {
        if (std::chrono::steady_clock::now() >= next_talk) {
            watcher.send(net::player_input{++sequence, 0, glm::vec3(0.0f, 0.0f, -1.0f)});
            next_talk = std::chrono::steady_clock::now() + 200ms;
        }
        // Everything that came is read at once: a walking body is relayed 15 times a second.
        if (const auto got = watcher.wait_for<T>(20ms); got && wanted(*got))
            return true;
    }
    return false;
}

bool sees_at(test_client& watcher, std::uint32_t id, const glm::vec3& position) {
    return watch_for<net::other_player>(
        watcher, [&](const net::other_player& m) { return m.player_id == id && glm::distance(m.position, position) < 0.01f; });
}

bool told_gone(test_client& watcher, std::uint32_t id) {
    return watch_for<net::player_left>(watcher, [&](const net::player_left& m) { return m.player_id == id; });
}

TEST(RelayRange, BodiesAreShownWithinRangeOnlyAndTakenAwayWhenTheyLeaveIt) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string(), {"--idle-timeout", "60", "--max-view-distance", "1"});
    ASSERT_NE(server.port, 0) << server.read_log();
    const auto play = [&] {
    test_client alice(server.port, dir.path / "pins-a");
    test_client bob(server.port, dir.path / "pins-b");
    test_client carol(server.port, dir.path / "pins-c");
    const net::welcome alice_joined = joined(alice, "alice");
    const glm::vec3 spawn = alice_joined.position;
    const net::welcome bob_joined = joined(bob, "bob");
    const std::uint32_t bob_id = bob_joined.player_id;
    const glm::vec3 carol_joined_at = joined(carol, "carol").position; // before her login's deadline
    ground_walker bob_walks(bob, bob_joined.position);
    const glm::vec3 east(1.0f, 0.0f, 0.0f);
    const int home = chunk_of(spawn).x;

    // Near: a step is relayed as it always was.
    ASSERT_TRUE(bob_walks.walk(east, [&](const glm::vec3& p) { return glm::distance(p, bob_joined.position) > 1.0f; }, 30)) << server.read_log();
    ASSERT_TRUE(sees_at(alice, bob_id, bob_walks.at()));

    // Out of range: alice stops showing bob, who is still on the server.
    const auto out_of_range = [&](const glm::vec3& p) { return chunk_of(p).x >= home + 2; };
    ASSERT_TRUE(bob_walks.walk(east, out_of_range)) << "no way out of range";
    ASSERT_TRUE(told_gone(alice, bob_id));
    EXPECT_EQ(server.read_log(50).find("bob (127.0.0.1) left"), std::string::npos);

    // Carol walks out to bob's chunk, where he stands still: he is shown to her as she comes into range.
    ground_walker carol_walks(carol, carol_joined_at);
    const voxel_grid::chunk_coord bobs = chunk_of(bob_walks.at());
    ASSERT_TRUE(carol_walks.walk(bob_walks.at() - carol_joined_at, [&](const glm::vec3& p) { return chunk_of(p).x >= bobs.x && chunk_of(p).z == bobs.z; }, 600))
        << "no way to bob";
    ASSERT_TRUE(sees_at(carol, bob_id, bob_walks.at()));
    // And alice, who stood still while carol left her range, went from carol's view.
    EXPECT_TRUE(told_gone(carol, alice_joined.player_id));

    // Bob moves out there: carol is shown it; alice, whose edit is answered after that step, is not.
    alice.skipped.clear();
    const glm::vec3 before = bob_walks.at();
    ASSERT_TRUE(bob_walks.walk(east, [&](const glm::vec3& p) { return glm::distance(p, before) > 1.0f; }, 30));
    ASSERT_TRUE(sees_at(carol, bob_id, bob_walks.at()));
    served_player alice_edits(alice, spawn);
    ASSERT_TRUE(alice_edits.edit_goes_through());
    for (const net::message& m : alice.skipped) {
        if (const auto* other = std::get_if<net::other_player>(&m)) {
            EXPECT_NE(other->player_id, bob_id) << "bob's move out of range reached alice";
        }
    }

    // Bob walks back into alice's range and out of carol's (not as far as alice's edit): alice is shown
    // him again, carol is told he went.
    const int carols = chunk_of(carol_walks.at()).x;
    ASSERT_TRUE(bob_walks.walk(-east, [&](const glm::vec3& p) {
        return chunk_of(p).x <= std::min(home + 1, carols - 2) && chunk_of(p).z == chunk_of(spawn).z;
    }))
        << "no way back";
    ASSERT_TRUE(sees_at(alice, bob_id, bob_walks.at()));
    EXPECT_TRUE(told_gone(carol, bob_id));
    EXPECT_TRUE(bob.open());
    };
    play();
    EXPECT_EQ(server.stop(), 0) << server.read_log();
}

} // namespace
