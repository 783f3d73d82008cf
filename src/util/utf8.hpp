#pragma once
// UTF-8 for text the user types: a character appended as its bytes, and the last character taken off
// again (Backspace). A value that is no Unicode scalar value (a surrogate, or past U+10FFFF) is
// appended as U+FFFD, so a line built here is always valid UTF-8.

#include <cstddef>
#include <string>

namespace util {

inline constexpr char32_t replacement_character = U'\uFFFD';

inline bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

inline void append_utf8(std::string& text, char32_t c) {
    if (!is_scalar_value(c))
        c = replacement_character;
    const auto byte = [&text](char32_t bits) { text.push_back(static_cast<char>(static_cast<unsigned char>(bits))); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// Removes the last character: its lead byte and the continuation bytes after it. On text that is not
// valid UTF-8 it still removes at least one byte and never reads outside the string.
inline void pop_back_utf8(std::string& text) {
    if (text.empty())
        return;
    std::size_t start = text.size() - 1;
    // At most three continuation bytes belong to one lead byte.
    for (int continuation = 0; continuation < 3 && start > 0 &&
                               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
         ++continuation)
        --start;
    text.erase(start);
}

} // namespace util
