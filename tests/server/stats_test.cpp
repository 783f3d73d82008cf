// The server's stats line: figures of one interval as one line of key=value words (the measuring script
// splits it), the next interval starting empty, and the real zib-server logging it with --stats while a
// player is on.

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "server/step_stats.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

using namespace std::chrono_literals;

namespace {

using clock_type = server::step_stats::clock;

// The words of a stats line after "stats", by key.
std::map<std::string, std::string> words_of(const std::string& line) {
    std::map<std::string, std::string> words;
    std::istringstream in(line.substr(line.find("stats ") + 6));
    std::string word;
    while (in >> word) {
        const auto at = word.find('=');
        words[word.substr(0, at)] = at == std::string::npos ? "" : word.substr(at + 1);
    }
    return words;
}

TEST(StepStats, OneIntervalAsOneLine) {
    const auto start = clock_type::time_point{} + 1h;
    server::step_stats stats(5s, start);
    // Step passes of 1..100 ms (a fifth of that on a core), handed over out of order; 200 passes of
    // 1 ms (all of it on a core) that did not step.
    std::vector<int> ms(100);
    std::iota(ms.begin(), ms.end(), 1);
    std::rotate(ms.begin(), ms.begin() + 37, ms.end());
    auto at = start;
    for (const int m : ms) {
        stats.pass(at, at + std::chrono::milliseconds(m), true, std::chrono::microseconds(200 * m));
        stats.pass(at, at + 1ms, false, 1ms);
        stats.pass(at, at + 1ms, false, 1ms);
        at += 50ms;
    }
    stats.message_in();
    stats.message_in();
    stats.message_in();
    stats.received(100);
    stats.received(20);
    stats.sent(30);
    stats.sent(40);
    EXPECT_FALSE(stats.due(start + 9999ms / 2));
    ASSERT_TRUE(stats.due(start + 5s));
    // Busy: 5050 ms of step passes and 200 of the others over 10 s; on a core 1010 and 200.
    EXPECT_EQ(server::stats_line(stats.take(start + 10s, 7)),
              "stats players=7 steps=100 step_ms_median=50.00 step_ms_p99=99.00 step_ms_max=100.00 "
              "pass_ms_max=100.00 "
              "step_cpu_ms_median=10.00 step_cpu_ms_p99=19.80 busy_pct=52.5 cpu_pct=12.1 "
              "msgs_in=3 bytes_in=120 msgs_out=2 bytes_out=70 seconds=10.00 "
              "step_ms_top=100.00,99.00,98.00,97.00,96.00,95.00,94.00,93.00,92.00,91.00 "
              "step_cpu_ms_top=20.00,19.80,19.60,19.40,19.20,19.00,18.80,18.60,18.40,18.20");
}

TEST(StepStats, TheNextIntervalStartsWhereTheLastEnded) {
    const auto start = clock_type::time_point{} + 1h;
    server::step_stats stats(1s, start);
    stats.pass(start, start + 40ms, true, 40ms);
    stats.sent(500);
    stats.take(start + 2s, 3);
    EXPECT_FALSE(stats.due(start + 2500ms));
    stats.pass(start + 2s, start + 2s + 3ms, true, 2ms);
    EXPECT_EQ(
        server::stats_line(stats.take(start + 3s, 2)),
        "stats players=2 steps=1 step_ms_median=3.00 step_ms_p99=3.00 step_ms_max=3.00 pass_ms_max=3.00 "
        "step_cpu_ms_median=2.00 "
        "step_cpu_ms_p99=2.00 busy_pct=0.3 cpu_pct=0.2 msgs_in=0 bytes_in=0 msgs_out=0 bytes_out=0 "
        "seconds=1.00 step_ms_top=3.00 step_cpu_ms_top=2.00");
    EXPECT_FALSE(server::step_stats(0s, start).due(start + 1h)); // off without --stats
}

TEST(StepStats, NearestRank) {
    struct rank_case {
        const char* name;
        std::vector<double> sorted;
        double fraction, expected;
    };
    const rank_case cases[] = {
        {"none", {}, 0.99, 0.0},
        {"one", {4.0}, 0.5, 4.0},
        {"median of ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.5, 5.0},
        {"p99 of ten is the largest", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.99, 10.0},
        {"p99 of two hundred",
         [] {
             std::vector<double> v(200);
             std::iota(v.begin(), v.end(), 1.0);
             return v;
         }(),
         0.99, 198.0},
    };
    for (const rank_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server::nearest_rank(c.sorted, c.fraction), c.expected);
    }
}

// The hook in the server's loop: the first line with the player on counts the player, 30 steps a second,
// and the welcome sent in that interval.
TEST(StepStats, TheServerLogsItsFiguresWhileServing) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string(), {"--stats", "1"});
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client a(server.port, dir.path / "pins");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(a.join("alice", "alice's secret")));
    ASSERT_TRUE(server.log_shows("stats players=1 "));
    const std::size_t line_at = server.read_log().find("stats players=1 ");
    std::string log;
    for (int i = 0; i < 500 && (log = server.read_log(20)).find('\n', line_at) == std::string::npos; ++i) {
    }
    const auto words = words_of(log.substr(line_at, log.find('\n', line_at) - line_at));
    EXPECT_NEAR(std::stoi(words.at("steps")) / std::stod(words.at("seconds")), 30.0, 3.0) << log;
    EXPECT_GE(std::stoull(words.at("msgs_out")), 1u) << log;
    EXPECT_GE(std::stoull(words.at("bytes_out")), 5 * std::stoull(words.at("msgs_out"))) << log;
    EXPECT_GE(std::stod(words.at("step_ms_max")), std::stod(words.at("step_ms_p99"))) << log;
    EXPECT_GE(std::stod(words.at("pass_ms_max")), std::stod(words.at("step_ms_max"))) << log;
    // The loop's own CPU time: some, and never more than the wall time it ran.
    EXPECT_GT(std::stod(words.at("cpu_pct")), 0.0) << log;
    EXPECT_LE(std::stod(words.at("cpu_pct")), std::stod(words.at("busy_pct")) + 1.0) << log;
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
