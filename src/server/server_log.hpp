#pragma once
// The server's log: one line per join, leave and refusal on stdout, starting with the UTC time in ISO
// 8601, then who (the player's name or the peer's address) and what happened. Passwords never reach it:
// callers pass names, addresses and reasons only. The lines peers can cause are bounded before they
// come here (log_limiter.hpp).

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace server {

inline std::string iso_time(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// "2026-12-16T11:53:05Z WHO WHAT", flushed at once so a log read by another process is current.
inline void log_line(std::string_view who, std::string_view what) {
    const std::string line =
        iso_time(std::chrono::system_clock::now()) + " " + std::string(who) + " " + std::string(what) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace server
