#pragma once
// The rules of the chat: a line a player says goes to every player with the sender's name, once its
// control characters are removed (the decoder already refused bytes that are no UTF-8, and lines over
// net::max_chat_bytes); each player may say 5 lines at once and then 1 a second (a token bucket). A line
// past that rate is dropped, and the sender told so once, by a server line, until a line of its gets
// through again: an honest player who pastes a few lines loses some words, not its game. A client that
// floods faster than the connection's message rate is cut by the hub as for any message. Lines that
// come and go out (said, joins, leaves, the server's own) are each one line of the server's log.
//
// Pure logic, without sockets or a world: it answers each event with the frames to send and the
// log's line, and world_authority carries them out; the caller says what time it is.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/protocol.hpp"
#include "server/token_bucket.hpp"
#include "util/utf8.hpp"

namespace server {

class chat_relay {
public:
    using clock = std::chrono::steady_clock;
    using player_key = std::uint64_t;
    using frame = std::shared_ptr<const std::vector<std::uint8_t>>;

    static constexpr double lines_per_second = 1.0;
    static constexpr double line_burst = 5.0;
    static constexpr std::string_view flood_notice =
        "you are sending lines too fast: lines are dropped (5 at once, then 1 a second)";

    // What one line said asks for. Null frames and an empty log line ask for nothing.
    struct heard {
        frame to_everyone;   // the line, with the sender's name
        frame to_sender;     // the notice of dropped lines
        std::string logged;  // the log's text after the sender's name
        bool dropped = false; // the first line dropped of a flood, for the bounded log of peers' faults
    };

    // A player's bucket is made full at its first line and forgotten when it leaves.
    void left(player_key key) { speakers.erase(key); }

    // A line `name` (the player of `key`) said: valid UTF-8 of at most net::max_chat_bytes, as decoded.
    heard said(player_key key, const std::string& name, std::string_view text, clock::time_point now) {
        heard out;
        auto found = speakers.find(key);
        if (found == speakers.end())
            found = speakers.emplace(key, speaker{token_bucket(lines_per_second, line_burst, now)}).first;
        speaker& s = found->second;
        if (!s.lines.take(1, now)) {
            if (!std::exchange(s.warned, true)) {
                out.to_sender = frame_of(net::chat_line{net::chat_source::server, {}, std::string(flood_notice)});
                out.dropped = true;
            }
            return out;
        }
        s.warned = false;
        std::string plain = util::without_control_characters(text);
        if (plain.empty())
            return out; // nothing left to show
        out.logged = "says: " + plain;
        out.to_everyone = frame_of(net::chat_line{net::chat_source::player, name, std::move(plain)});
        return out;
    }

    // The server's own line (the console's "say"), for everyone; the text as the operator typed it, its
    // control characters removed and cut to what a line carries (at a character's start). Null when
    // nothing is left of it.
    static frame from_server(std::string_view text) {
        const std::string plain = server_text(text);
        if (plain.empty())
            return nullptr;
        return frame_of(net::chat_line{net::chat_source::server, {}, plain});
    }

    // The server's text as from_server sends it, for its log line.
    static std::string server_text(std::string_view text) {
        std::string plain = util::without_control_characters(text);
        while (plain.size() > net::max_chat_bytes)
            util::pop_back_utf8(plain);
        return plain;
    }

    static frame joined_line(const std::string& name) {
        return frame_of(net::chat_line{net::chat_source::joined, name, {}});
    }
    static frame left_line(const std::string& name) { return frame_of(net::chat_line{net::chat_source::left, name, {}}); }

private:
    struct speaker {
        token_bucket lines;
        bool warned = false; // told of dropped lines since its last line went out
    };

    static frame frame_of(const net::message& m) { return std::make_shared<const std::vector<std::uint8_t>>(net::encode_frame(m)); }

    std::map<player_key, speaker> speakers;
};

} // namespace server
