// The server's log under a flood, against the real zib-server on 127.0.0.1: 500 connections that send
// garbage instead of TLS leave a few lines of each kind and summaries whose counts make up the rest, the
// summaries written by the loop itself once the flood has stopped; then an honest player joins.

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "net/tcp_socket.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

using namespace std::chrono_literals;

namespace {

// What the log says of the flood: the refusals written in full, the counts in the summaries, and how
// many lines it holds in all.
struct flood_lines {
    int written = 0;
    long long summarised = 0;
    int summaries = 0;
    int lines = 0;
};

flood_lines read_flood(const std::string& log) {
    static const std::regex summary(R"(^\S+ server \.\.\. and (\d+) more .*, in the last \d+ s$)");
    flood_lines seen;
    std::istringstream in(log);
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        ++seen.lines;
        if (std::regex_match(line, match, summary)) {
            ++seen.summaries;
            seen.summarised += std::stoll(match[1]);
        } else if (line.find(" refused: ") != std::string::npos) {
            ++seen.written;
        }
    }
    return seen;
}

// Whether the server ends the connection (end of stream or reset, after an alert perhaps) by `give_up`.
bool ended_by(const net::unique_fd& socket, std::chrono::steady_clock::time_point give_up) {
    while (std::chrono::steady_clock::now() < give_up) {
        pollfd p{socket.get(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char bytes[256];
        const ssize_t n = ::recv(socket.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
    }
    return false;
}

// Opens `count` connections at once and sends each bytes that are no TLS record, then waits for the
// server to end them all: each is refused once, its handshake failed or too many were logging in at once.
// Waiting keeps the next batch from piling onto the listen backlog, where connections would wait for a
// SYN sent again, and leaves none still logging in when the next player comes.
void send_garbage(std::uint16_t port, int count) {
    const std::vector<std::uint8_t> garbage(64, 0xee);
    std::vector<net::unique_fd> batch;
    for (int i = 0; i < count; ++i)
        batch.push_back(net::tcp_connect("127.0.0.1", port));
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (const net::unique_fd& socket : batch) {
        pollfd p{socket.get(), POLLOUT, 0};
        while (::poll(&p, 1, 20) <= 0 && std::chrono::steady_clock::now() < give_up) {
        }
        ASSERT_GT(::send(socket.get(), garbage.data(), garbage.size(), MSG_NOSIGNAL), 0)
            << "a connection did not open in time: " << std::strerror(errno);
    }
    for (const net::unique_fd& socket : batch)
        ASSERT_TRUE(ended_by(socket, give_up)) << "the server kept a garbage connection open";
}

TEST(ServerLogFlood, AFloodOfGarbageConnectionsIsCountedNotWrittenLineByLine) {
    constexpr int connections = 500;
    // The server's bound: 5 lines of a kind in 10 s, then one summary; a flood of garbage makes at most
    // three kinds (a failed handshake, too many logging in at once, a connection ended before joining).
    constexpr int lines_per_interval = 5, kinds = 3;
    constexpr auto interval = 10s;

    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    const auto flood_start = std::chrono::steady_clock::now();
    // In batches of 50, below the listen backlog of 64.
    for (int sent = 0; sent < connections; sent += 50) {
        send_garbage(server.port, 50);
        if (HasFatalFailure())
            return;
    }

    // Every refusal is written or counted; the counts come when an interval ends, with no line after.
    const auto give_up = std::chrono::steady_clock::now() + 2 * interval + 10s;
    flood_lines seen = read_flood(server.read_log());
    while (seen.written + seen.summarised < connections && std::chrono::steady_clock::now() < give_up)
        seen = read_flood(server.read_log(100));
    const auto elapsed = std::chrono::steady_clock::now() - flood_start;
    EXPECT_EQ(seen.written + seen.summarised, connections) << server.read_log();
    EXPECT_GE(seen.summaries, 1) << server.read_log();
    const int intervals = static_cast<int>(elapsed / interval) + 1;
    EXPECT_LE(seen.written, lines_per_interval * kinds * intervals) << server.read_log();
    EXPECT_LE(seen.summaries, kinds * intervals) << server.read_log();

    // Every garbage connection is gone: while 16 were still being refused, a seventeenth, honest or not,
    // would be closed at accept as too many logging in at once.
    test_client honest(server.port, dir.path / "pins");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(honest.join("honest", "an honest password")))
        << server.read_log();
    EXPECT_TRUE(server.log_shows("honest (127.0.0.1) joined (claimed the name)"));
    // The listening line, the refusals, the summaries and the join: nothing else came of the flood.
    EXPECT_EQ(read_flood(server.read_log()).lines, 2 + seen.written + seen.summaries) << server.read_log();
    EXPECT_TRUE(honest.open());
    EXPECT_EQ(server.stop(), 0);
}

// Out of descriptors, a connection cannot be accepted and stays in the backlog, so the listener stays
// readable: the server must not spin on it (a failure logged each pass, a core burnt) while the players
// go on, and it must accept again once descriptors are free.
TEST(ServerLogFlood, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    const int held = server.open_files();
    ASSERT_GT(held, 0);
    // Room for two more: two connections are accepted and wait in their handshake, the rest cannot be.
    ASSERT_TRUE(server.limit_open_files(static_cast<rlim_t>(held + 2)));

    const auto start = std::chrono::steady_clock::now();
    std::vector<net::unique_fd> waiting;
    for (int i = 0; i < 10; ++i)
        waiting.push_back(net::tcp_connect("127.0.0.1", server.port));
    while (!server.log_shows("cannot accept: ") && std::chrono::steady_clock::now() < start + 10s)
        server.read_log(50);
    ASSERT_TRUE(server.log_shows("cannot accept: ")) << server.read_log();
    std::this_thread::sleep_for(2s);
    const auto held_for = std::chrono::steady_clock::now() - start;
    // Descriptors back before the waiting connections close: their resets reach the server as caught
    // exceptions, and under UBSan the check of a caught exception's type needs a pipe, which with no
    // descriptor left fails as a false report that ends the server.
    ASSERT_TRUE(server.limit_open_files(1024));
    waiting.clear();

    test_client honest(server.port, dir.path / "pins");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(honest.join("honest", "an honest password")))
        << server.read_log();
    EXPECT_EQ(server.stop(), 0);

    // Every failure is written or counted by the time the server has stopped: at most one a pause of
    // 100 ms while the descriptors ran out, where a spinning loop counts one a pass.
    static const std::regex summary(R"(\.\.\. and (\d+) more failures to accept a connection, in the last)");
    long long failures = 0;
    std::istringstream in(server.read_log());
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (line.find("cannot accept: ") != std::string::npos)
            ++failures;
        else if (std::regex_search(line, match, summary))
            failures += std::stoll(match[1]);
    }
    const long long pauses = std::chrono::duration_cast<std::chrono::milliseconds>(held_for).count() / 100;
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, pauses + 5) << server.read_log();
}

} // namespace
