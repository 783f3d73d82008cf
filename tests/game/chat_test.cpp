// The chat's typed line and its lines on screen, without a window: the line opens at "t", takes
// characters up to its bound in bytes (a character that would cross it is left out whole), Backspace
// takes off whole characters, Enter hands over what was typed and Escape forgets it; the lines shown are
// the newest few of the last 10 seconds, or every kept one while the line is open.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/chat_log.hpp"
#include "game/chat_prompt.hpp"

namespace {

using namespace std::chrono_literals;

std::vector<typed_event> typed(const std::u32string& characters) {
    std::vector<typed_event> events;
    for (const char32_t c : characters)
        events.push_back({typed_key::character, c});
    return events;
}
std::vector<typed_event> operator+(std::vector<typed_event> a, const std::vector<typed_event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<typed_event> enter{{typed_key::enter}}, escape{{typed_key::escape}}, backspace{{typed_key::backspace}};

TEST(ChatPrompt, EachWayOfTypingEndsAsItShould) {
    const struct {
        const char* name;
        std::vector<typed_event> events;
        std::vector<std::string> sent;
        bool open;
        std::string left; // the text of a line still open
    } cases[] = {
        {"closed, letters are not typed", typed(U"hello"), {}, false, ""},
        {"t opens, Enter sends", typed(U"thi") + enter, {"hi"}, false, ""},
        {"T opens too", typed(U"Tja") + enter, {"ja"}, false, ""},
        {"open, the keys of moving are letters", typed(U"twasd ") , {}, true, "wasd "},
        {"non-ASCII letters", typed(U"tGr\u00fc\u00dfe \u2713\U0001F600") + enter, {"Gr\u00fc\u00dfe \u2713\U0001F600"}, false, ""},
        {"Backspace takes off a whole character", typed(U"ta\u00e9\u20ac") + backspace + backspace + typed(U"b") + enter,
         {"ab"}, false, ""},
        {"Backspace on an empty line", typed(U"t") + backspace + typed(U"x"), {}, true, "x"},
        {"Escape forgets", typed(U"tsecret") + escape + typed(U"tok") + enter, {"ok"}, false, ""},
        {"an empty line or spaces send nothing", typed(U"t") + enter + typed(U"t   ") + enter, {}, false, ""},
        {"control characters are not typed", typed(U"ta\u0007\u001b\u0085b"), {}, true, "ab"},
        {"two lines", typed(U"tone") + enter + typed(U"ttwo") + enter, {"one", "two"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chat_prompt prompt(256);
        std::vector<std::string> sent;
        for (const typed_event& e : c.events)
            if (auto line = prompt.take(e))
                sent.push_back(*line);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(prompt.is_open(), c.open);
        EXPECT_EQ(prompt.text(), c.left);
    }
}

TEST(ChatPrompt, TheLineStopsAtItsBoundInBytesAndNeverCutsACharacter) {
    const struct {
        std::u32string typed;
        std::string kept;
    } cases[] = {
        {U"abcdef", "abcde"},
        {U"abcd\u00e9", "abcd"},      // two bytes would make 6
        {U"abc\u00e9x", "abc\u00e9"}, // exactly 5
        {U"ab\u20ac\u20ac", "ab\u20ac"},
        {U"a\U0001F600\U0001F600", "a\U0001F600"},
        {U"abcd\U0001F600e", "abcde"}, // the one too long is left out, the next still fits
    };
    for (const auto& c : cases) {
        chat_prompt prompt(5);
        for (const typed_event& e : typed(U"t" + c.typed))
            prompt.take(e);
        EXPECT_EQ(prompt.text(), c.kept);
    }
}

net::chat_line line(const std::string& text) { return {net::chat_source::player, "ada", text}; }

std::vector<std::string> texts(const std::vector<const chat_entry*>& shown) {
    std::vector<std::string> all;
    for (const chat_entry* e : shown)
        all.push_back(e->text);
    return all;
}

TEST(ChatLog, EachSourceReadsAsALine) {
    EXPECT_EQ(chat_log::text_of({net::chat_source::player, "ada", "hi"}), "ada: hi");
    EXPECT_EQ(chat_log::text_of({net::chat_source::server, "", "restart at noon"}), "[server] restart at noon");
    EXPECT_EQ(chat_log::text_of({net::chat_source::joined, "ada", ""}), "ada joined");
    EXPECT_EQ(chat_log::text_of({net::chat_source::left, "ada", ""}), "ada left");
}

TEST(ChatLog, TheNewestFewShowForTenSecondsAndTheKeptOnesWhileReadingBack) {
    const auto start = chat_log::clock::now();
    chat_log log(3);
    for (int i = 0; i < 60; ++i)
        log.add(line(std::to_string(i)), start + 1s * i);
    const auto last = start + 59s;
    EXPECT_EQ(texts(log.shown(last, false)), (std::vector<std::string>{"ada: 57", "ada: 58", "ada: 59"}));
    // 57 came 12 s before, 58 11 s before: gone; 59 stays until 10 s after it came.
    EXPECT_EQ(texts(log.shown(last + 9s, false)), (std::vector<std::string>{"ada: 59"}));
    EXPECT_TRUE(log.shown(last + 10s, false).empty());
    // Reading back: the last 50, oldest first, however old.
    const auto kept = texts(log.shown(last + 1h, true));
    ASSERT_EQ(kept.size(), chat_log::kept);
    EXPECT_EQ(kept.front(), "ada: 10");
    EXPECT_EQ(kept.back(), "ada: 59");
}

} // namespace
