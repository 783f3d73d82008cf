// The players' places kept by the real zib-server in the world file: a server killed outright (SIGKILL,
// nothing of its own runs after) still brings back each player where it was about a second before, both
// one still playing and one that had left; and the places file of servers before the places table is
// taken into the world once and left as it was.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "../net/temp_folder.hpp"
#include "server_process.hpp"
#include "body_probe.hpp"
#include "test_client.hpp"
#include "zib/body_step.hpp"
#include "joined_client.hpp"
#include "file_contents.hpp"

using namespace std::chrono_literals;

namespace {

glm::vec3 joined_at(test_client& c, const std::string& name) {
    const auto answer = c.join(name, "password of " + name);
    EXPECT_TRUE(std::holds_alternative<net::welcome>(answer)) << name << " did not join";
    return std::holds_alternative<net::welcome>(answer) ? std::get<net::welcome>(answer).position : glm::vec3(-1.0f);
}

// Alice moves and plays on, Bob moves and leaves; 5 s after Alice's move the server is killed. Places are
// sent once a second and committed within half a second, so both moves are in the file: without that,
// places were written only at a clean stop and both came back at the spawn. The server holds its file
// alone, so the test cannot watch for the commit; 5 s leaves a slow (sanitized, loaded) server three
// times the 1.5 s it needs.
TEST(PlacesKept, AServerKilledOutrightBringsPlayersBackWhereTheyMoved) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    glm::vec3 spawn{0.0f}, alice_at{0.0f}, bob_at{0.0f};
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client alice(server.port, dir.path / "pins");
        spawn = joined_at(alice, "alice");
        test_client bob(server.port, dir.path / "pins");
        ASSERT_NE(joined_at(bob, "bob"), spawn) << "bob came in inside alice's body";
        std::uint32_t bob_sequence = 0, alice_sequence = 0;
        const auto bob_went = walked_body(bob, bob_sequence, zib::move_forward, {0.0f, 0.0f, -1.0f});
        ASSERT_TRUE(bob_went) << bob.what_came();
        bob_at = bob_went->position;
        ASSERT_NE(seen_at(alice, "bob", bob_at), 0u);
        const auto alice_went = walked_body(alice, alice_sequence, zib::move_forward, {0.0f, 0.0f, 1.0f});
        ASSERT_TRUE(alice_went) << alice.what_came();
        alice_at = alice_went->position;
        ASSERT_NE(seen_at(bob, "alice", alice_at), 0u);
        ASSERT_NE(alice_at.z, spawn.z);
        ASSERT_NE(bob_at.z, spawn.z);
        bob.send(net::leave{});
        std::this_thread::sleep_for(5s);
        server.kill_now();
        ASSERT_FALSE(server.running());
    }
    EXPECT_FALSE(std::filesystem::exists(world + ".places")) << "places go into the world file";
    server_process server(world);
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client alice(server.port, dir.path / "pins-again");
    EXPECT_EQ(joined_at(alice, "alice"), alice_at);
    test_client bob(server.port, dir.path / "pins-again");
    EXPECT_EQ(joined_at(bob, "bob"), bob_at);
    test_client carol(server.port, dir.path / "pins-again");
    // New: by the spawn, spread from the others, not at anyone's kept place.
    const glm::vec3 carol_at = joined_at(carol, "carol");
    EXPECT_LE(glm::distance(glm::vec2(carol_at.x, carol_at.z), glm::vec2(spawn.x, spawn.z)), 1.5f);
    EXPECT_NE(carol_at, alice_at);
    EXPECT_NE(carol_at, bob_at);
    EXPECT_EQ(server.stop(), 0) << server.read_log();
}

// A host's places file from before the places table: its players come back where it says, it is said
// once in the log, and the file stays byte for byte; from then on the world keeps the places.
TEST(PlacesKept, AnOldPlacesFileIsTakenInOnceAndLeftAsItWas) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    const std::filesystem::path old = world + ".places";
    const std::string old_text = "carol\t3.5 20 -2.25\ndave\t-7 21.5 4\n";
    std::ofstream(old, std::ios::binary) << old_text;
    ::chmod(old.c_str(), 0600);
    const std::string said = "took the places of 2 players from " + old.string();
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        EXPECT_TRUE(server.log_shows(said)) << server.read_log();
        test_client carol(server.port, dir.path / "pins");
        EXPECT_EQ(joined_at(carol, "carol"), glm::vec3(3.5f, 20.0f, -2.25f));
        carol.send(net::leave{});
        EXPECT_EQ(server.stop(), 0) << server.read_log();
    }
    EXPECT_EQ(contents(old), old_text);
    // Changed by hand now, the old file is no longer read: Dave comes back where the world keeps him.
    const std::string changed = "dave\t100 30 100\n";
    std::ofstream(old, std::ios::binary | std::ios::trunc) << changed;
    server_process server(world);
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client dave(server.port, dir.path / "pins");
    EXPECT_EQ(joined_at(dave, "dave"), glm::vec3(-7.0f, 21.5f, 4.0f));
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.read_log().find("took the places"), std::string::npos) << "taken in again";
    EXPECT_EQ(contents(old), changed);
}

} // namespace
