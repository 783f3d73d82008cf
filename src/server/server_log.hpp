#pragma once
// The server's log: one line per join, leave and refusal on stdout, starting with the UTC time in ISO
// 8601, then who (the player's name or the peer's address) and what happened. Passwords never reach it:
// callers pass names, addresses and reasons only. The lines peers can cause are bounded before they
// come here (log_limiter.hpp). While a log_output lives (the server's), the lines go to its thread, so
// the loop never waits for the log's reader; without one (a test of the world alone) they are written
// at once.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "server/log_output.hpp"

namespace server {

inline std::string iso_time(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

inline std::string log_text(std::string_view who, std::string_view what) {
    return iso_time(std::chrono::system_clock::now()) + " " + std::string(who) + " " + std::string(what) + "\n";
}

// "2026-12-16T11:53:05Z WHO WHAT", flushed at once so a log read by another process is current.
inline void log_line(std::string_view who, std::string_view what) {
    std::string line = log_text(who, what);
    if (log_output* const output = log_output::installed())
        return output->write(std::move(line));
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The log_output's line for the lines it left out while its reader fell behind.
inline std::string left_out_line(std::size_t count) {
    return log_text("server", std::to_string(count) + " log lines were left out: the log's reader fell behind");
}

} // namespace server
