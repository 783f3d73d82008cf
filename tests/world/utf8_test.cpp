// Typed characters appended as UTF-8 and taken off again: every length of encoding, and values that
// are no character written as U+FFFD, so a typed line is valid UTF-8 whatever the window reports. Text
// from a peer checked for valid UTF-8 at every edge of the shortest forms, and its control characters
// taken out.

#include <string>

#include <gtest/gtest.h>

#include "util/utf8.hpp"

namespace {

// The table sits on both sides of each change in encoded length: 0x7F fits one byte and 0x80 needs
// two, 0x7FF and 0x800 part two from three, 0xFFFF and 0x10000 three from four. For example 0x20AC
// splits into the bits 0010, 000010 and 101100, which under the lead and continuation marks give
// e2 82 ac.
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
        // Starting from "x" rather than an empty string shows that the call appends and leaves the
        // text already there alone.
        std::string text = "x";
        util::append_utf8(text, c.character);
        EXPECT_EQ(text, std::string("x") + c.bytes);
    }
}

// With malformed text the limit is four bytes a call: "a" and five continuations lose the last
// four and keep "a\x80", while two continuations alone are both removed and the call stops at the
// start of the string.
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
        // The call edits its argument in place, so it works on a copy of the const table's text.
        std::string text = c.before;
        util::pop_back_utf8(text);
        EXPECT_EQ(text, c.after);
    }
}

// An overlong form spells a value that fits in fewer bytes: c1 bf would decode to 0x7F, e0 9f bf
// to 0x7FF and f0 8f bf bf to 0xFFFF. At the upper end f4 90 80 80 would be 0x110000, one past the
// last scalar value.
TEST(utf8, only_the_shortest_forms_of_scalar_values_are_valid) {
    const struct {
        const char* name;
        // A hex escape takes in every hex digit that follows, so "\xc3" "a" must stay two
        // literals; joined, the letter would become part of the escape.
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII up to DEL", "a~\x7f", true},
        {"the first of two bytes", "\xc2\x80", true},
        {"an overlong of two bytes", "\xc1\xbf", false},
        {"the last of two bytes", "\xdf\xbf", true},
        {"the first of three bytes", "\xe0\xa0\x80", true},
        {"an overlong of three bytes", "\xe0\x9f\xbf", false},
        {"just before the surrogates", "\xed\x9f\xbf", true},
        {"the first surrogate", "\xed\xa0\x80", false},
        {"the last surrogate", "\xed\xbf\xbf", false},
        {"just after the surrogates", "\xee\x80\x80", true},
        {"the first of four bytes", "\xf0\x90\x80\x80", true},
        {"an overlong of four bytes", "\xf0\x8f\xbf\xbf", false},
        {"the last scalar value", "\xf4\x8f\xbf\xbf", true},
        {"just past it", "\xf4\x90\x80\x80", false},
        {"a lead byte past F4", "\xf5\x80\x80\x80", false},
        {"a stray continuation", "a\x80", false},
        {"a lead byte and no continuation", "\xc3", false},
        {"a lead byte and ASCII", "\xc3" "a", false},
        {"cut inside three bytes", "\xe2\x82", false},
        {"0xff", "\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::is_valid_utf8(c.bytes), c.valid);
    }
}

// Removal goes by character, not by byte: the 9f that ends c3 9f stays, while c2 9f, a C1 control,
// goes. Of an escape sequence only the 1b byte is dropped, so its printable rest "[2J" remains in
// the text.
TEST(utf8, control_characters_are_taken_out_and_the_rest_kept) {
    const struct {
        const char* name;
        std::string text;
        std::string kept;
    } cases[] = {
        {"none", "Gr\xc3\xbc\xc3\x9f \xe2\x9c\x93", "Gr\xc3\xbc\xc3\x9f \xe2\x9c\x93"},
        {"C0 and DEL", "a\nb\rc\td\x1b[2Je\x7f" "f\x01", "abcd[2Jef"},
        {"C1, and the characters beside them", "\xc2\x7f\xc2\x80x\xc2\x9f\xc2\xa0", "x\xc2\xa0"},
        {"only controls", "\n\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::without_control_characters(c.text), c.kept);
        // The expected answer comes from the same row: a text holds a control character exactly
        // when taking them out changes it, which keeps the two functions in agreement.
        EXPECT_EQ(util::holds_control_character(c.text), c.kept != c.text);
    }
}

} // namespace
