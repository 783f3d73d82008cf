#pragma once
// The server's own figures under load, for `zib-server --stats SECONDS`: one line per interval with the
// players, the time of the loop passes that ran the 30 Hz step, how busy the loop was, and the messages
// and bytes each way. A "step pass" is the loop's work from the wait's return to the next wait in a
// pass that stepped: serving the connections that were ready, answering logins, the step itself and
// the first of the writes it queued (the rest go out over the next passes, between reads). That is the
// delay the step adds to everything, and what must stay well under 33 ms for the server to keep 30 Hz.
// The longest pass of any kind is given too: no reader waits longer than that. On a machine
// shared with other work the pass's wall time includes waiting for a core, so its CPU time (the loop
// thread's, from the end of the last pass to the end of this one: the wait between costs next to
// nothing) is given too: that is the work itself.
//
// Bytes are frame bytes (header, type and payload) as the protocol encodes them, before TLS.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace server {

// One interval's figures, as they are printed.
struct stats_interval {
    int players = 0;
    double seconds = 0;
    std::vector<double> step_pass_ms; // sorted
    std::vector<double> step_cpu_ms;  // sorted
    double busy_ms = 0;               // every pass's work, stepping or not
    double longest_pass_ms = 0;       // of every pass: the longest the loop held everything up
    double cpu_ms = 0;                // the loop thread's CPU time
    std::uint64_t messages_in = 0, bytes_in = 0, messages_out = 0, bytes_out = 0;
};

// The value below which `fraction` of the sorted values lie (nearest rank); 0 for none.
inline double nearest_rank(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty())
        return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// The largest step passes of an interval given in its line, slowest first: with them a script finds the
// percentiles of a longer window from its lines exactly (its 99th of up to 1,000 passes, over 30 s).
inline constexpr std::size_t stats_top_passes = 10;

// "stats players=100 steps=150 step_ms_median=0.42 step_ms_p99=3.10 step_ms_max=5.20 pass_ms_max=5.20
//  step_cpu_ms_median=0.40
//  step_cpu_ms_p99=2.90 busy_pct=12.3 cpu_pct=11.8 msgs_in=3000 bytes_in=120000 msgs_out=30000
//  bytes_out=2100000 seconds=5.00 step_ms_top=5.20,4.80,... step_cpu_ms_top=3.00,2.90,...", on one line:
// words a script can split on spaces and '=', totals over the interval (rates are totals over seconds).
inline std::string stats_line(const stats_interval& s) {
    const auto percent = [&s](double ms) { return s.seconds > 0 ? 100.0 * ms / (1000.0 * s.seconds) : 0.0; };
    char text[512];
    std::snprintf(text, sizeof text,
                  "stats players=%d steps=%zu step_ms_median=%.2f step_ms_p99=%.2f step_ms_max=%.2f "
                  "pass_ms_max=%.2f step_cpu_ms_median=%.2f "
                  "step_cpu_ms_p99=%.2f busy_pct=%.1f cpu_pct=%.1f "
                  "msgs_in=%llu bytes_in=%llu msgs_out=%llu bytes_out=%llu seconds=%.2f",
                  s.players, s.step_pass_ms.size(), nearest_rank(s.step_pass_ms, 0.5),
                  nearest_rank(s.step_pass_ms, 0.99), s.step_pass_ms.empty() ? 0.0 : s.step_pass_ms.back(),
                  s.longest_pass_ms, nearest_rank(s.step_cpu_ms, 0.5), nearest_rank(s.step_cpu_ms, 0.99),
                  percent(s.busy_ms), percent(s.cpu_ms), static_cast<unsigned long long>(s.messages_in),
                  static_cast<unsigned long long>(s.bytes_in),
                  static_cast<unsigned long long>(s.messages_out),
                  static_cast<unsigned long long>(s.bytes_out), s.seconds);
    const auto top = [](const std::vector<double>& sorted) {
        std::string list;
        char number[32];
        for (std::size_t i = 0; i < std::min(sorted.size(), stats_top_passes); ++i) {
            std::snprintf(number, sizeof number, "%s%.2f", i == 0 ? "" : ",", sorted[sorted.size() - 1 - i]);
            list += number;
        }
        return list;
    };
    return std::string(text) + " step_ms_top=" + top(s.step_pass_ms) +
           " step_cpu_ms_top=" + top(s.step_cpu_ms);
}

// Gathers the figures on the server's loop thread; does nothing while `every` is zero.
class step_stats {
public:
    using clock = std::chrono::steady_clock;

    explicit step_stats(clock::duration every, clock::time_point start = clock::now())
        : every(every), started(start), last_cpu(thread_cpu()) {}

    bool enabled() const { return every > clock::duration::zero(); }

    void received(std::size_t bytes) { current.bytes_in += bytes; }
    void message_in() { ++current.messages_in; }
    void sent(std::size_t bytes) {
        ++current.messages_out;
        current.bytes_out += bytes;
    }

    // One loop pass's work, from `began` (the wait returned) to `ended`, on the loop's thread.
    void pass(clock::time_point began, clock::time_point ended, bool stepped) {
        if (!enabled())
            return;
        const auto cpu_now = thread_cpu();
        pass(began, ended, stepped, cpu_now - last_cpu);
        last_cpu = cpu_now;
    }

    // The same with the pass's CPU time given.
    void pass(clock::time_point began, clock::time_point ended, bool stepped, std::chrono::nanoseconds cpu) {
        const double ms = std::chrono::duration<double, std::milli>(ended - began).count();
        const double cpu_ms = std::chrono::duration<double, std::milli>(cpu).count();
        current.busy_ms += ms;
        current.longest_pass_ms = std::max(current.longest_pass_ms, ms);
        current.cpu_ms += cpu_ms;
        if (stepped) {
            current.step_pass_ms.push_back(ms);
            current.step_cpu_ms.push_back(cpu_ms);
        }
    }

    bool due(clock::time_point now) const { return enabled() && now - started >= every; }

    // The interval's figures ended at `now`; the next interval starts there.
    stats_interval take(clock::time_point now, int players) {
        stats_interval done = std::move(current);
        current = {};
        done.players = players;
        done.seconds = std::chrono::duration<double>(now - started).count();
        std::sort(done.step_pass_ms.begin(), done.step_pass_ms.end());
        std::sort(done.step_cpu_ms.begin(), done.step_cpu_ms.end());
        started = now;
        return done;
    }

private:
    static std::chrono::nanoseconds thread_cpu() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }

    clock::duration every;
    clock::time_point started;
    std::chrono::nanoseconds last_cpu;
    stats_interval current;
};

} // namespace server
