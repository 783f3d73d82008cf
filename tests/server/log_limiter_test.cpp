// The bound on the log lines peers cause, with a clock of the test's own: under the bound every line is
// written, past it lines are counted, and the count comes out once as a summary when the kind's interval
// ends; the next line starts a new interval, and each kind is counted apart.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/log_limiter.hpp"

using namespace std::chrono_literals;

namespace {

using server::log_limiter;
using summaries = std::vector<log_limiter::summary>;

const auto start = log_limiter::clock::time_point{} + 1h;

// A line of `kind` at `at` and whether it is written in full; or, with no kind, the loop's step at `at`
// and the summaries it writes.
struct event {
    std::chrono::milliseconds at;
    std::string kind;
    bool written = false;
    summaries ended = {};
};

event line(std::chrono::milliseconds at, std::string kind, bool written) { return {at, std::move(kind), written}; }
event step(std::chrono::milliseconds at, summaries ended = {}) { return {at, "", false, std::move(ended)}; }

TEST(ServerLogLimiter, WritesAFewLinesOfAKindPerIntervalAndCountsTheRest) {
    struct scenario {
        std::string name;
        std::vector<event> events;
    };
    const std::string a = "refusals: a", b = "refusals: b";
    const std::vector<scenario> scenarios{
        {"under the bound every line is written, and no summary follows",
         {line(0ms, a, true), line(4000ms, a, true), line(9999ms, a, true), step(10000ms), step(30000ms)}},
        {"past the bound lines are counted, and summarised once when the interval ends",
         {line(0ms, a, true), line(1ms, a, true), line(2ms, a, true), line(3ms, a, false), line(4ms, a, false),
          step(9999ms), step(10000ms, {{a, 2, 10s}}), step(10001ms), step(20000ms)}},
        {"a new interval starts fresh at the next line",
         {line(0ms, a, true), line(1ms, a, true), line(2ms, a, true), line(3ms, a, false),
          step(10000ms, {{a, 1, 10s}}), line(12000ms, a, true), line(12001ms, a, true), line(12002ms, a, true),
          line(12003ms, a, false), line(12004ms, a, false), line(12005ms, a, false), step(21999ms),
          step(22000ms, {{a, 3, 10s}})}},
        {"a line after the interval's end keeps the old count for the step, and starts a new interval",
         {line(0ms, a, true), line(1ms, a, true), line(2ms, a, true), line(3ms, a, false), line(10000ms, a, true),
          step(10000ms, {{a, 1, 10s}}), line(10001ms, a, true), line(10002ms, a, true), line(10003ms, a, false),
          step(19999ms), step(20000ms, {{a, 1, 10s}})}},
        {"kinds are counted apart, each from its own first line",
         {line(0ms, a, true), line(1ms, a, true), line(2ms, a, true), line(3ms, a, false),
          line(5000ms, b, true), line(5001ms, b, true), line(5002ms, b, true), line(5003ms, b, false),
          line(5004ms, b, false), line(5005ms, a, false), step(10000ms, {{a, 2, 10s}}), line(10001ms, a, true),
          step(15000ms, {{b, 2, 10s}})}},
    };
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        log_limiter limiter(3, 10s);
        for (const event& e : s.events) {
            SCOPED_TRACE(std::to_string(e.at.count()) + " ms " + (e.kind.empty() ? "step" : e.kind));
            if (e.kind.empty())
                EXPECT_EQ(limiter.ended(start + e.at), e.ended);
            else
                EXPECT_EQ(limiter.admit(e.kind, start + e.at), e.written);
        }
    }
}

// When the server stops, the intervals still open give their counts over the time they ran.
TEST(ServerLogLimiter, AllGivesTheOpenIntervalsAsFarAsTheyWent) {
    log_limiter limiter(3, 10s);
    for (int i = 0; i < 5; ++i)
        limiter.admit("refusals: a", start);
    limiter.admit("refusals: b", start + 1s); // written, so nothing to summarise
    EXPECT_EQ(limiter.all(start + 2500ms), (summaries{{"refusals: a", 2, 2500ms}}));
    EXPECT_EQ(limiter.all(start + 3s), summaries{});
    EXPECT_TRUE(limiter.admit("refusals: a", start + 3s)) << "the stop left a count behind";
}

// Kinds beyond the table's bound share one, so a caller that named kinds after a peer's bytes would still
// have its lines bounded.
TEST(ServerLogLimiter, KindsBeyondTheBoundShareOne) {
    log_limiter limiter(3, 10s);
    for (std::size_t i = 0; i < log_limiter::max_kinds; ++i)
        EXPECT_TRUE(limiter.admit("kind " + std::to_string(i), start)) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.admit("kind " + std::to_string(log_limiter::max_kinds + i), start)) << i;
    EXPECT_FALSE(limiter.admit("kind 1000", start));
    EXPECT_EQ(limiter.ended(start + 10s), (summaries{{std::string(log_limiter::other_kind), 1, 10s}}));
}

TEST(ServerLogLimiter, ASummaryNamesTheCountTheKindAndTheSpan) {
    EXPECT_EQ(log_limiter::describe({"refusals: the TLS handshake failed", 4123, 10s}),
              "... and 4123 more refusals: the TLS handshake failed, in the last 10 s");
    EXPECT_EQ(log_limiter::describe({"refused edits", 1, 2001ms}), "... and 1 more refused edits, in the last 3 s");
}

} // namespace
