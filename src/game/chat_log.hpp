#pragma once
// The chat's lines as the game shows them: each line received with the time it came, the last 50 kept.
// While the typed line is closed, the newest few (8 by default) that came within the last 10 seconds are
// shown; while it is open, all that are kept, so the player can read back. Pure: the caller says what
// time it is.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "net/protocol.hpp"

struct chat_entry {
    std::string text;
    net::chat_source source = net::chat_source::player;
    std::chrono::steady_clock::time_point at;
};

class chat_log {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::size_t kept = 50;
    static constexpr auto shown_for = std::chrono::seconds(10);

    explicit chat_log(std::size_t recent = 8) : recent(recent) {}

    // "alice: hello", "[server] ...", "alice joined", "alice left".
    static std::string text_of(const net::chat_line& line) {
        switch (line.source) {
        case net::chat_source::player: return line.name + ": " + line.text;
        case net::chat_source::server: return "[server] " + line.text;
        case net::chat_source::joined: return line.name + " joined";
        case net::chat_source::left: return line.name + " left";
        }
        return line.text;
    }

    void add(const net::chat_line& line, clock::time_point now) {
        if (entries.size() >= kept)
            entries.pop_front();
        entries.push_back({text_of(line), line.source, now});
    }

    // The lines to show, oldest first.
    std::vector<const chat_entry*> shown(clock::time_point now, bool reading_back) const {
        std::vector<const chat_entry*> lines;
        const std::size_t most = reading_back ? entries.size() : recent;
        for (auto it = entries.rbegin(); it != entries.rend() && lines.size() < most; ++it) {
            if (!reading_back && now - it->at >= shown_for)
                break;
            lines.push_back(&*it);
        }
        return {lines.rbegin(), lines.rend()};
    }

private:
    std::size_t recent;
    std::deque<chat_entry> entries;
};
