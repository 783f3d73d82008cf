// Typed characters appended as UTF-8 and taken off again: every length of encoding, and values that
// are no character written as U+FFFD, so a typed line is valid UTF-8 whatever the window reports.

#include <string>

#include <gtest/gtest.h>

#include "util/utf8.hpp"

namespace {

TEST(utf8, each_character_is_appended_as_its_bytes) {
    const struct {
        char32_t character;
        const char* bytes;
    } cases[] = {
        {U'A', "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {U'\u00fc', "\xc3\xbc"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {U'\u20ac', "\xe2\x82\xac"},
        {0xD7FF, "\xed\x9f\xbf"},
        {0xD800, "\xef\xbf\xbd"},   // a surrogate: no character
        {0xDFFF, "\xef\xbf\xbd"},
        {0xE000, "\xee\x80\x80"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0x110000, "\xef\xbf\xbd"}, // past Unicode
        {0xFFFFFFFF, "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned long>(c.character));
        std::string text = "x";
        util::append_utf8(text, c.character);
        EXPECT_EQ(text, std::string("x") + c.bytes);
    }
}

TEST(utf8, backspace_takes_off_one_whole_character) {
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"ASCII", "ab", "a"},
        {"two bytes", "a\xc3\xbc", "a"},
        {"three bytes", "a\xe2\x82\xac", "a"},
        {"four bytes", "a\xf0\x90\x80\x80", "a"},
        {"the only character", "\xc3\xbc", ""},
        {"empty", "", ""},
        // Not UTF-8: never more than one lead byte and three continuations, never outside the string.
        {"continuations alone", "\x80\x80", ""},
        {"five continuations", "a\x80\x80\x80\x80\x80", "a\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.before;
        util::pop_back_utf8(text);
        EXPECT_EQ(text, c.after);
    }
}

} // namespace
