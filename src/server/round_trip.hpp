#pragma once
// A player's round trip, for the player list: a ping every 2 s, one at a time, and the time until the
// game's pong of the same number. A pong for a number not asked for breaks the protocol. A ping not
// answered holds the next back, so a game that stops answering keeps its last round trip and is cut by
// the silence limit like any quiet peer.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "net/protocol.hpp"

namespace server {

class round_trip {
public:
    using clock = std::chrono::steady_clock;
    static constexpr auto ping_every = std::chrono::seconds(2);

    // The first ping goes a second after the join: the welcome and its chunks are busier.
    explicit round_trip(clock::time_point now) : next_ping(now + std::chrono::seconds(1)) {}

    // The ping to send now, if one is due.
    std::optional<net::ping> due(clock::time_point now) {
        if (waiting || now < next_ping)
            return std::nullopt;
        waiting = ++last_number;
        sent_at = now;
        next_ping = now + ping_every;
        return net::ping{last_number};
    }

    // The game's answer; false for a pong of no ping waiting.
    bool answered(const net::pong& pong, clock::time_point now) {
        if (!waiting || pong.number != *waiting)
            return false;
        waiting.reset();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - sent_at).count();
        measured = static_cast<std::int32_t>(std::min<long long>(ms, net::max_round_trip_ms));
        return true;
    }

    // Milliseconds, or net::unknown_round_trip before the first pong.
    std::int32_t milliseconds() const { return measured; }

private:
    clock::time_point next_ping;
    clock::time_point sent_at{};
    std::optional<std::uint32_t> waiting;
    std::uint32_t last_number = 0;
    std::int32_t measured = net::unknown_round_trip;
};

} // namespace server
