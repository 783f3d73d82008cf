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
#include "glide_step.hpp"
#include "served_player.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

using namespace std::chrono_literals;

namespace {

// A player that flies: its states glide to a target in steps the move check accepts, high above the
// terrain (which never rises above 8 cells), so nothing stands in the way.
struct flyer {
    test_client& client;
    glm::vec3 at;
    std::uint32_t sequence = 0;

    void fly_to(const glm::vec3& target) {
        while (at != target) {
            at = glide_step(at, target);
            client.send(net::player_state{++sequence, at, glm::vec3(0.0f), false});
        }
    }
};

constexpr float high = 24.0f;
// Seven chunks out on x: beyond a range of 4 from the spawn's chunk.
constexpr float far = 7 * 16.0f;

// Waits, talking as a game does so the idle limit never cuts the watcher, for a message of type T that
// `wanted` accepts.
template <typename T, typename Wanted> bool watch_for(test_client& watcher, Wanted wanted) {
    static std::uint32_t sequence = 0;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
        watcher.send(net::player_input{++sequence, 0, glm::vec3(0.0f, 0.0f, -1.0f)});
        if (const auto got = watcher.wait_for<T>(200ms); got && wanted(*got))
            return true;
    }
    return false;
}

bool sees_at(test_client& watcher, std::uint32_t id, const glm::vec3& position) {
    return watch_for<net::other_player>(
        watcher, [&](const net::other_player& m) { return m.player_id == id && m.position == position; });
}

bool told_gone(test_client& watcher, std::uint32_t id) {
    return watch_for<net::player_left>(watcher, [&](const net::player_left& m) { return m.player_id == id; });
}

net::welcome joined(test_client& c, const std::string& name) {
    const auto answer = c.join(name, "password of " + name);
    EXPECT_TRUE(std::holds_alternative<net::welcome>(answer)) << name << " did not join";
    return std::holds_alternative<net::welcome>(answer) ? std::get<net::welcome>(answer) : net::welcome{};
}

TEST(RelayRange, BodiesAreShownWithinRangeOnlyAndTakenAwayWhenTheyLeaveIt) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string(), {"--idle-timeout", "60"});
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client alice(server.port, dir.path / "pins-a");
    test_client bob(server.port, dir.path / "pins-b");
    test_client carol(server.port, dir.path / "pins-c");
    const net::welcome alice_joined = joined(alice, "alice");
    const glm::vec3 spawn = alice_joined.position;
    const std::uint32_t bob_id = joined(bob, "bob").player_id;
    flyer bob_flies{bob, spawn};

    // Near: a step is relayed as it always was.
    bob_flies.fly_to(spawn + glm::vec3(0.0f, 0.0f, 0.4f));
    ASSERT_TRUE(sees_at(alice, bob_id, bob_flies.at));

    // Out of range: alice stops showing bob, who is still on the server.
    bob_flies.fly_to({spawn.x, high, spawn.z});
    const glm::vec3 out(spawn.x + far, high, spawn.z);
    bob_flies.fly_to(out);
    ASSERT_TRUE(told_gone(alice, bob_id));
    EXPECT_EQ(server.read_log(50).find("bob (127.0.0.1) left"), std::string::npos);

    // Carol flies out to bob, who stands still there: he is shown to her as she comes into range.
    flyer carol_flies{carol, joined(carol, "carol").position};
    carol_flies.fly_to({spawn.x, high, spawn.z + 2.0f});
    carol_flies.fly_to({spawn.x + far, high, spawn.z + 2.0f});
    ASSERT_TRUE(sees_at(carol, bob_id, out));
    // And alice, who stood still while carol left her range, went from carol's view.
    EXPECT_TRUE(told_gone(carol, alice_joined.player_id));

    // Bob moves out there: carol is shown it; alice, whose edit is answered after that step, is not.
    alice.skipped.clear();
    bob_flies.fly_to(out + glm::vec3(0.0f, 0.0f, -2.0f));
    ASSERT_TRUE(sees_at(carol, bob_id, bob_flies.at));
    served_player alice_edits(alice, spawn);
    ASSERT_TRUE(alice_edits.edit_goes_through());
    for (const net::message& m : alice.skipped) {
        if (const auto* other = std::get_if<net::other_player>(&m)) {
            EXPECT_NE(other->player_id, bob_id) << "bob's move out of range reached alice";
        }
    }

    // Bob flies back: alice is shown him again, carol is told he went.
    bob_flies.fly_to({spawn.x, high, spawn.z});
    ASSERT_TRUE(sees_at(alice, bob_id, bob_flies.at));
    EXPECT_TRUE(told_gone(carol, bob_id));
    EXPECT_TRUE(bob.open());
    EXPECT_EQ(server.stop(), 0) << server.read_log();
}

} // namespace
