// The chat against the real zib-server on 127.0.0.1: a line reaches every player with its sender's name
// and is in the log, control characters removed; joins and leaves come as lines; hostile lines (too
// long, not UTF-8, a flood, a pong for no ping) each get their rule while another player plays on; the
// list of players with the round trips of their pings.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "served_player.hpp"
#include "server/chat_relay.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

using namespace std::chrono_literals;

namespace {

// A chat_say frame with any bytes as its text, which the encoder would refuse to write.
std::vector<std::uint8_t> raw_chat_say(const std::string& text) {
    const std::uint32_t length = static_cast<std::uint32_t>(1 + 2 + text.size());
    std::vector<std::uint8_t> frame;
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    frame.push_back(net::type_of(net::chat_say{}));
    frame.push_back(static_cast<std::uint8_t>(text.size() & 0xff));
    frame.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    frame.insert(frame.end(), text.begin(), text.end());
    return frame;
}

// The next chat line within `wait` (the others skipped), or nothing.
std::optional<net::chat_line> next_line(test_client& c, std::chrono::milliseconds wait = 10s) {
    return c.wait_for<net::chat_line>(wait);
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i)
        all += piece;
    return all;
}

net::chat_line said(const std::string& name, const std::string& text) {
    return {net::chat_source::player, name, text};
}

class ServerChat : public ::testing::Test {
protected:
    temp_folder dir;
    server_process server{(dir.path / "world.zib").string()};

    std::optional<net::welcome> join(test_client& c, const std::string& name) {
        const auto joined = c.join(name, "password of " + name);
        if (const auto* w = std::get_if<net::welcome>(&joined))
            return *w;
        ADD_FAILURE() << name << " could not join: " << c.what_came();
        return std::nullopt;
    }
};

TEST_F(ServerChat, ALineReachesEveryPlayerWithTheSendersNameAndIsLogged) {
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client alice(server.port, dir.path / "pins-a");
    ASSERT_TRUE(join(alice, "alice"));
    EXPECT_EQ(next_line(alice), (net::chat_line{net::chat_source::joined, "alice", ""})) << alice.what_came();
    test_client bob(server.port, dir.path / "pins-b");
    ASSERT_TRUE(join(bob, "bob"));
    EXPECT_EQ(next_line(bob), (net::chat_line{net::chat_source::joined, "bob", ""})) << bob.what_came();
    EXPECT_EQ(next_line(alice), (net::chat_line{net::chat_source::joined, "bob", ""})) << alice.what_came();

    const struct {
        std::string typed;
        std::string shown;
    } lines[] = {
        {"Gr\u00fc\u00dfe, \u00c6r\u00f8! \u2713", "Gr\u00fc\u00dfe, \u00c6r\u00f8! \u2713"},
        // A newline, an escape sequence, a carriage return and a C1 control: each would forge the log or
        // another player's screen.
        {"a\nfake line\x1b[2J\r\u0085b\x7f", "afake line[2Jb"},
        // The longest line, in characters of two bytes.
        {repeated("\u00e9", net::max_chat_bytes / 2), repeated("\u00e9", net::max_chat_bytes / 2)},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.shown);
        alice.send(net::chat_say{line.typed});
        EXPECT_EQ(next_line(bob), said("alice", line.shown)) << bob.what_came();
        EXPECT_EQ(next_line(alice), said("alice", line.shown)) << alice.what_came();
        EXPECT_TRUE(server.log_shows("alice says: " + line.shown + "\n")) << server.read_log();
    }
    EXPECT_EQ(server.read_log().find("fake line\n"), std::string::npos) << "a newline reached the log";

    bob.send(net::leave{});
    EXPECT_EQ(next_line(alice), (net::chat_line{net::chat_source::left, "bob", ""})) << alice.what_came();
    EXPECT_TRUE(alice.open());
}

struct hostile_line {
    std::string name;
    std::vector<std::uint8_t> frame;
    std::string refusal; // the cut's text, in the refusal and the log
};

TEST_F(ServerChat, HostileLinesGetTheirRuleWhileAnotherPlayerPlaysOn) {
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client bob(server.port, dir.path / "pins-bob");
    const auto welcome = join(bob, "bob");
    ASSERT_TRUE(welcome);
    served_player playing(bob, welcome->position);
    ASSERT_EQ(next_line(bob), (net::chat_line{net::chat_source::joined, "bob", ""})) << bob.what_came();

    const std::string longest(net::max_chat_bytes, 'a');
    const hostile_line cases[] = {
        {"one byte too long", raw_chat_say(longest + "a"), "broken message: a chat text has 257 bytes, not 1 to 256"},
        {"empty", raw_chat_say(""), "broken message: a chat text has 0 bytes, not 1 to 256"},
        {"a stray continuation byte", raw_chat_say("ok \x80"), "broken message: a chat text is not valid UTF-8"},
        {"an overlong slash", raw_chat_say("\xc0\xaf"), "broken message: a chat text is not valid UTF-8"},
        {"a surrogate", raw_chat_say("\xed\xa0\x80"), "broken message: a chat text is not valid UTF-8"},
        {"cut inside a character", raw_chat_say("\xe2\x82"), "broken message: a chat text is not valid UTF-8"},
        {"a pong for no ping", net::encode_frame(net::pong{77}), "a pong for no ping"},
    };
    int n = 0;
    for (const hostile_line& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "hostile" + std::to_string(++n);
        test_client hostile(server.port, dir.path / ("pins-" + name));
        ASSERT_TRUE(join(hostile, name));
        hostile.send_bytes(c.frame);
        const auto refusal = hostile.wait_for<net::refusal>();
        ASSERT_TRUE(refusal) << hostile.what_came();
        EXPECT_EQ(*refusal, (net::refusal{net::refusal_reason::bad_message, c.refusal}));
        EXPECT_TRUE(server.log_shows(name + " (127.0.0.1) refused: " + c.refusal)) << server.read_log();
        // The others heard it come and go, and nothing it sent.
        EXPECT_EQ(next_line(bob), (net::chat_line{net::chat_source::joined, name, ""})) << bob.what_came();
        EXPECT_EQ(next_line(bob), (net::chat_line{net::chat_source::left, name, ""})) << bob.what_came();
        EXPECT_TRUE(playing.edit_goes_through());
    }

    // The longest line is a line.
    test_client alice(server.port, dir.path / "pins-alice");
    ASSERT_TRUE(join(alice, "alice"));
    ASSERT_EQ(next_line(bob), (net::chat_line{net::chat_source::joined, "alice", ""}));
    alice.send(net::chat_say{longest});
    EXPECT_EQ(next_line(bob), said("alice", longest)) << bob.what_came();

    // A flood from a player whose bucket is full: the burst goes out, the lines past it are dropped with
    // one notice to the sender, and a second later a line goes through again; the sender plays on.
    test_client carol(server.port, dir.path / "pins-carol");
    ASSERT_TRUE(join(carol, "carol"));
    ASSERT_EQ(next_line(bob), (net::chat_line{net::chat_source::joined, "carol", ""}));
    std::vector<std::uint8_t> flood;
    for (int i = 0; i < 20; ++i) {
        const auto frame = net::encode_frame(net::chat_say{"flood " + std::to_string(i)});
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    carol.send_bytes(flood);
    for (int i = 0; i < static_cast<int>(server::chat_relay::line_burst); ++i)
        EXPECT_EQ(next_line(bob), said("carol", "flood " + std::to_string(i))) << bob.what_came();
    const net::chat_line notice{net::chat_source::server, "", std::string(server::chat_relay::flood_notice)};
    bool noticed = false;
    for (int lines = 0; lines < 25 && !noticed; ++lines) {
        const auto line = next_line(carol, 2s);
        ASSERT_TRUE(line) << carol.what_came();
        noticed = *line == notice;
    }
    EXPECT_TRUE(noticed);
    EXPECT_EQ(next_line(carol, 500ms), std::nullopt) << "a second notice, or a dropped line: " << carol.what_came();
    EXPECT_TRUE(server.log_shows("carol (127.0.0.1) chat lines dropped: said faster than the chat's rate"));
    std::this_thread::sleep_for(1100ms);
    carol.send(net::chat_say{"after the flood"});
    EXPECT_EQ(next_line(bob), said("carol", "after the flood")) << "a dropped line reached bob: " << bob.what_came();
    EXPECT_TRUE(carol.open());
    EXPECT_TRUE(playing.edit_goes_through());
}

TEST_F(ServerChat, TheListHoldsEveryPlayerWithTheRoundTripOfItsPing) {
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client alice(server.port, dir.path / "pins-a");
    ASSERT_TRUE(join(alice, "alice"));
    test_client bob(server.port, dir.path / "pins-b");
    ASSERT_TRUE(join(bob, "bob"));

    // Before any pong, no round trip is known.
    alice.send(net::player_list_request{});
    const auto before = alice.wait_for<net::player_list>();
    ASSERT_TRUE(before) << alice.what_came();
    EXPECT_EQ(*before, (net::player_list{{{"alice", net::unknown_round_trip}, {"bob", net::unknown_round_trip}}}));

    // Alice answers her pings, bob never does; the next ping comes 2 s after the one before.
    for (int i = 0; i < 2; ++i) {
        const auto ping = alice.wait_for<net::ping>(5s);
        ASSERT_TRUE(ping) << alice.what_came();
        alice.send(net::pong{ping->number});
    }
    alice.send(net::player_list_request{});
    const auto after = alice.wait_for<net::player_list>();
    ASSERT_TRUE(after) << alice.what_came();
    ASSERT_EQ(after->players.size(), 2u);
    EXPECT_EQ(after->players[0].name, "alice");
    EXPECT_GE(after->players[0].round_trip_ms, 0);
    EXPECT_LT(after->players[0].round_trip_ms, 2000);
    EXPECT_EQ(after->players[1], (net::listed_player{"bob", net::unknown_round_trip}));
    EXPECT_TRUE(bob.open()) << "a ping left unanswered is no fault";
}

} // namespace
