#pragma once
// A bound on the log lines that peers can cause. Each kind of such line (a refusal for one reason, a
// connection ended before joining, a refused edit) has its lines written in full up to a few per
// interval; the rest are counted, and the count is written as one summary once the interval ends. A
// kind's interval starts at its first line after a quiet spell, so a single refusal is written at once
// and a flood costs a few lines and a summary per interval, however fast it comes.
//
// Pure logic: the caller says what time it is, so the tests drive it with a clock of their own.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

class log_limiter {
public:
    using clock = std::chrono::steady_clock;

    // The lines of one kind not written over an interval.
    struct summary {
        std::string kind;
        std::uint64_t count = 0;
        clock::duration span{};
        bool operator==(const summary&) const = default;
    };

    // Kinds are named by the server, never by a peer; more than this many at once go under
    // `other_kind`, so even a caller that names kinds after a peer's bytes cannot grow the table.
    static constexpr std::size_t max_kinds = 64;
    static constexpr std::string_view other_kind = "lines of other kinds";

    log_limiter(int lines_per_interval, clock::duration interval)
        : lines_per_interval(lines_per_interval), interval(interval) {}

    // Whether a line of `kind` is to be written in full now; if not, it is counted for its summary.
    bool admit(std::string_view kind, clock::time_point now) {
        auto found = tallies.find(kind);
        if (found != tallies.end() && now - found->second.start >= interval) {
            close(found, interval); // its summary waits for ended(): the count is not lost
            found = tallies.end();
        }
        if (found == tallies.end()) {
            if (tallies.size() >= max_kinds && kind != other_kind)
                return admit(other_kind, now);
            found = tallies.emplace(std::string(kind), tally{now}).first;
        }
        tally& t = found->second;
        if (t.written < lines_per_interval) {
            ++t.written;
            return true;
        }
        ++t.dropped;
        return false;
    }

    // The summaries of the intervals that ended by `now`, each taken once; the kinds whose interval
    // ended start afresh with their next line. Cheap: called at every step of the server's loop.
    std::vector<summary> ended(clock::time_point now) {
        for (auto it = tallies.begin(); it != tallies.end();)
            it = now - it->second.start >= interval ? close(it, interval) : std::next(it);
        return std::exchange(waiting, {});
    }

    // Every count still held, the intervals still open as far as they went: when the server stops.
    std::vector<summary> all(clock::time_point now) {
        for (auto it = tallies.begin(); it != tallies.end();)
            it = close(it, std::min(interval, now - it->second.start));
        return std::exchange(waiting, {});
    }

    // "... and 4123 more refusals: the TLS handshake failed, in the last 10 s", the span rounded up to
    // whole seconds.
    static std::string describe(const summary& s) {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(s.span).count();
        return "... and " + std::to_string(s.count) + " more " + s.kind + ", in the last " +
               std::to_string(seconds) + " s";
    }

private:
    struct tally {
        clock::time_point start;
        int written = 0;
        std::uint64_t dropped = 0;
    };
    using table = std::map<std::string, tally, std::less<>>;

    // Ends a kind's interval: its summary, if any line went unwritten, waits to be taken.
    table::iterator close(table::iterator it, clock::duration span) {
        if (it->second.dropped > 0)
            waiting.push_back(summary{it->first, it->second.dropped, span});
        return tallies.erase(it);
    }

    int lines_per_interval;
    clock::duration interval;
    table tallies;
    std::vector<summary> waiting;
};

} // namespace server
