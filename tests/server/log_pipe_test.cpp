// The real zib-server whose log is read through a pipe that closes (`zib-server | tee log`, and tee
// ends): its next log lines fail to be written, and it plays on instead of dying of SIGPIPE. And one
// whose log's reader stalls with the pipe full: players still join and play, and it still stops.

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

namespace {

TEST(ServerLogPipe, AServerWhoseLogReaderIsGonePlaysOn) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    server.close_log();
    // Each join is a log line into the closed pipe; the second join needs the server alive after the first.
    for (const std::string name : {"ann", "bob"}) {
        SCOPED_TRACE(name);
        test_client player(server.port, dir.path / ("pins-" + name));
        ASSERT_TRUE(std::holds_alternative<net::welcome>(player.join(name, name + "'s secret")));
    }
    EXPECT_TRUE(server.running()) << "the server ended when its log could not be written";
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerLogPipe, AServerWhoseLogReaderStallsPlaysOnAndStops) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    ASSERT_TRUE(server.stall_log());
    // Each join and the first one's body seen by the second: the loop runs while no line can be written.
    test_client ann(server.port, dir.path / "pins-ann");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(ann.join("ann", "ann's secret")));
    test_client bob(server.port, dir.path / "pins-bob");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(bob.join("bob", "bob's secret")));
    EXPECT_TRUE(bob.wait_for<net::other_player>(std::chrono::seconds(5))) << bob.what_came();
    bob.send(net::leave{});
    EXPECT_TRUE(bob.closed_within(std::chrono::seconds(5)));
    // Stopping writes what it can and gives up on the rest within seconds.
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
