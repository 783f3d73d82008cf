#pragma once
// The line the player types into the chat: closed until a "t" is typed (the T key on most layouts),
// then every typed character goes into it, up to its bound in bytes of UTF-8; Backspace takes off the
// last character, Enter closes it and hands over what was typed, Escape closes it and forgets it. Pure:
// fed the typed events in order, so it is tested without a window.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "rendering/typed_input.hpp"
#include "util/utf8.hpp"

class chat_prompt {
public:
    explicit chat_prompt(std::size_t max_bytes) : max_bytes(max_bytes) {}

    bool is_open() const { return open; }
    const std::string& text() const { return line; }

    // One typed event; the line to send, when Enter closes one with more than spaces in it.
    std::optional<std::string> take(const typed_event& e) {
        if (!open) {
            open = e.key == typed_key::character && (e.character == U't' || e.character == U'T');
            return std::nullopt;
        }
        switch (e.key) {
        case typed_key::character: {
            if (util::is_control_character(e.character))
                break;
            std::string longer = line;
            util::append_utf8(longer, e.character);
            if (longer.size() <= max_bytes)
                line = std::move(longer);
            break;
        }
        case typed_key::backspace: util::pop_back_utf8(line); break;
        case typed_key::escape:
            open = false;
            line.clear();
            break;
        case typed_key::enter: {
            open = false;
            std::string said = std::exchange(line, {});
            if (said.find_first_not_of(' ') != std::string::npos)
                return said;
            break;
        }
        }
        return std::nullopt;
    }

private:
    std::size_t max_bytes;
    bool open = false;
    std::string line;
};
