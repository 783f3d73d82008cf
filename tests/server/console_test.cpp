// The host's console of the real zib-server, typed into its standard input: a player kicked reads the
// reason and is cut while the other plays on; a name banned is put out and refused at its next login,
// after a restart on the same world too, until it is unbanned; `stop` stops the server as SIGTERM does;
// mistakes are answered with the usage; an input that ends (or never had anything) leaves the server
// serving.

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "served_player.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

namespace {

using namespace std::chrono_literals;

// The refusal a join met, or a message saying it was let in (or met nothing).
net::refusal refused(const std::variant<net::welcome, net::refusal, std::monostate>& joined) {
    if (const auto* r = std::get_if<net::refusal>(&joined))
        return *r;
    return {net::refusal_reason::bad_message, std::holds_alternative<net::welcome>(joined) ? "let in" : "nothing came"};
}

bool joins(test_client& c, const std::string& name) {
    return std::holds_alternative<net::welcome>(c.join(name, name + "'s secret"));
}

TEST(ServerConsole, AKickedPlayerReadsWhyAndIsCutWhileTheOtherPlaysOn) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client ann(server.port, dir.path / "pins-ann");
    const auto ann_joined = ann.join("ann", "ann's secret");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(ann_joined));
    test_client bob(server.port, dir.path / "pins-bob");
    ASSERT_TRUE(joins(bob, "bob"));
    ASSERT_TRUE(ann.wait_for<net::other_player>()) << ann.what_came();

    ASSERT_TRUE(server.type("list\n"));
    EXPECT_TRUE(server.log_shows("console 2 players:"));
    EXPECT_TRUE(server.log_shows("console ann 127.0.0.1 on for "));
    EXPECT_TRUE(server.log_shows("console bob 127.0.0.1 on for "));

    ASSERT_TRUE(server.type("kick nobody\nkick bob griefing the spawn\n"));
    EXPECT_TRUE(server.log_shows("console nobody is not playing"));
    const auto told = bob.wait_for<net::refusal>();
    ASSERT_TRUE(told) << bob.what_came();
    EXPECT_EQ(*told, (net::refusal{net::refusal_reason::kicked, "griefing the spawn"}));
    EXPECT_TRUE(bob.closed_within(5s));
    EXPECT_TRUE(server.log_shows("console kicked bob (127.0.0.1): griefing the spawn"));

    // Ann is told bob left, and her edit is still taken.
    EXPECT_TRUE(ann.wait_for<net::player_left>()) << ann.what_came();
    const voxel_grid::world_coord cell = free_cell_beside(std::get<net::welcome>(ann_joined).position);
    const voxel_grid::cube_template cube("green_cube", false);
    ann.send(net::edit_request{1, cell, cube});
    const auto answer = ann.wait_for<net::edit_result>();
    ASSERT_TRUE(answer) << ann.what_came();
    EXPECT_TRUE(answer->applied);

    // Kicked, not banned: bob comes back; without a reason he reads that none was given.
    test_client again(server.port, dir.path / "pins-bob");
    ASSERT_TRUE(joins(again, "bob"));
    ASSERT_TRUE(server.type("kick bob\n"));
    const auto told_again = again.wait_for<net::refusal>();
    ASSERT_TRUE(told_again) << again.what_came();
    EXPECT_EQ(*told_again, (net::refusal{net::refusal_reason::kicked, "no reason given"}));
    EXPECT_TRUE(ann.open());
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerConsole, ABanHoldsAcrossARestartUntilItIsLifted) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    {
        server_process server(world, {"--idle-timeout", "3600"});
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client bob(server.port, dir.path / "pins");
        ASSERT_TRUE(joins(bob, "bob"));
        ASSERT_TRUE(server.type("ban bob cheating at cards\n"));
        const auto told = bob.wait_for<net::refusal>();
        ASSERT_TRUE(told) << bob.what_came();
        EXPECT_EQ(*told, (net::refusal{net::refusal_reason::banned, "cheating at cards"}));
        EXPECT_TRUE(bob.closed_within(5s));
        EXPECT_TRUE(server.log_shows("console banned bob (127.0.0.1, put out): cheating at cards"));

        // Refused at the next login, with the right password, before it is checked.
        test_client back(server.port, dir.path / "pins");
        EXPECT_EQ(refused(back.join("bob", "bob's secret")),
                  (net::refusal{net::refusal_reason::banned, "cheating at cards"}));
        // A name nobody claimed yet may be banned, and other names still join.
        ASSERT_TRUE(server.type("ban carl\nunban dave\n"));
        EXPECT_TRUE(server.log_shows("console banned carl: no reason given"));
        EXPECT_TRUE(server.log_shows("console dave is not banned"));
        test_client carl(server.port, dir.path / "pins");
        EXPECT_EQ(refused(carl.join("carl", "carl's secret")),
                  (net::refusal{net::refusal_reason::banned, "no reason given"}));
        test_client ann(server.port, dir.path / "pins");
        EXPECT_TRUE(joins(ann, "ann"));

        // The console's stop, as SIGTERM's: the players told, the world written, status 0.
        ASSERT_TRUE(server.type("stop\n"));
        const auto stopping = ann.wait_for<net::refusal>();
        ASSERT_TRUE(stopping) << ann.what_came();
        EXPECT_EQ(stopping->reason, net::refusal_reason::shutting_down);
        EXPECT_EQ(server.exit_status(), 0) << server.read_log();
        EXPECT_TRUE(server.log_shows("stopped, world saved"));
    }
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client bob(server.port, dir.path / "pins");
        EXPECT_EQ(refused(bob.join("bob", "bob's secret")),
                  (net::refusal{net::refusal_reason::banned, "cheating at cards"}));
        ASSERT_TRUE(server.type("unban bob\n"));
        EXPECT_TRUE(server.log_shows("console unbanned bob"));
        test_client back(server.port, dir.path / "pins");
        EXPECT_TRUE(joins(back, "bob"));
        back.send(net::leave{});
        EXPECT_TRUE(back.closed_within(5s));
        EXPECT_EQ(server.stop(), 0);
    }
    {
        // Lifted in the file too, and carl's ban kept.
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client bob(server.port, dir.path / "pins");
        EXPECT_TRUE(joins(bob, "bob"));
        test_client carl(server.port, dir.path / "pins");
        EXPECT_EQ(refused(carl.join("carl", "carl's secret")).reason, net::refusal_reason::banned);
        EXPECT_EQ(server.stop(), 0);
    }
}

TEST(ServerConsole, MistakesAreAnsweredWithTheUsageAndTheServerPlaysOn) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    ASSERT_TRUE(server.type("dance\nkick\n" + std::string(5000, 'x') + "\nlist\n"));
    EXPECT_TRUE(server.log_shows("console unknown command \"dance\"; the commands: list | say TEXT | kick NAME "
                                 "[REASON] | ban NAME [REASON] | unban NAME | stop"));
    EXPECT_TRUE(server.log_shows("console a name is missing; usage: kick NAME [REASON]"));
    EXPECT_TRUE(server.log_shows("console a line of more than 1024 bytes is refused"));
    EXPECT_TRUE(server.log_shows("console no players on the server"));
    EXPECT_EQ(server.read_log().find(std::string(100, 'x')), std::string::npos) << "the long line was echoed";
    // `say` goes to every player, and to the log.
    test_client ann(server.port, dir.path / "pins");
    EXPECT_TRUE(joins(ann, "ann"));
    ASSERT_TRUE(server.type("say hello everyone\n"));
    EXPECT_TRUE(server.log_shows("server says: hello everyone")) << server.read_log();
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerConsole, AnInputThatEndsIsNoMoreCommandsAndNoStop) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    ASSERT_TRUE(server.type("list\n"));
    EXPECT_TRUE(server.log_shows("console no players on the server"));
    server.close_console();
    // Players still join and play after the end of the input; SIGTERM still stops it, with status 0.
    for (const std::string name : {"ann", "bob"}) {
        test_client c(server.port, dir.path / ("pins-" + name));
        EXPECT_TRUE(joins(c, name)) << name;
        c.send(net::leave{});
        EXPECT_TRUE(c.closed_within(5s));
    }
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.read_log().find("stopping"), std::string::npos) << server.read_log();
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerConsole, NoConsoleReadsNothing) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string(), {"--no-console"});
    ASSERT_NE(server.port, 0) << server.read_log();
    ASSERT_TRUE(server.type("stop\nlist\n"));
    test_client ann(server.port, dir.path / "pins");
    EXPECT_TRUE(joins(ann, "ann"));
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.read_log().find("console"), std::string::npos) << server.read_log();
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
