#pragma once
// UTF-8 for text the user types: a character appended as its bytes, and the last character taken off
// again (Backspace). A value that is no Unicode scalar value (a surrogate, or past U+10FFFF) is
// appended as U+FFFD, so a line built here is always valid UTF-8. For text from a peer: whether bytes
// are valid UTF-8 (the shortest form of scalar values only), and the text without control characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// The character starting at `at`, which moves past it; nothing for bytes that are no shortest form
// of a scalar value (a stray continuation byte, a sequence cut short, an overlong form, a surrogate,
// past U+10FFFF), `at` then left where it was.
inline std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at) {
    if (at >= text.size())
        return std::nullopt;
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80)
        length = 1, c = lead;
    else if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, c = lead & 0x07;
    else
        return std::nullopt;
    if (text.size() - at < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[length] || !is_scalar_value(c))
        return std::nullopt;
    at += length;
    return c;
}

inline bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();)
        if (!next_utf8(text, at))
            return false;
    return true;
}

// C0 (below U+0020), DEL and C1 (U+0080 to U+009F): a newline, an escape or a carriage return in a
// line shown to others or written to a log would let its sender forge what follows it.
inline bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

inline bool holds_control_character(std::string_view valid) {
    for (std::size_t at = 0; at < valid.size();) {
        const std::optional<char32_t> c = next_utf8(valid, at);
        if (!c)
            ++at; // not valid after all: a byte no character starts with is no control character
        else if (is_control_character(*c))
            return true;
    }
    return false;
}

// Valid UTF-8 without its control characters.
inline std::string without_control_characters(std::string_view valid) {
    std::string kept;
    kept.reserve(valid.size());
    for (std::size_t at = 0; at < valid.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> c = next_utf8(valid, at);
        if (!c) {
            ++at; // not valid after all: the byte goes too
            continue;
        }
        if (!is_control_character(*c))
            kept.append(valid.substr(start, at - start));
    }
    return kept;
}

} // namespace util
