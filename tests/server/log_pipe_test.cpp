// The real zib-server whose log is read through a pipe that closes (`zib-server | tee log`, and tee
// ends): its next log lines fail to be written, and it plays on instead of dying of SIGPIPE.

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

} // namespace
