#pragma once
// The commands the server's host types on zib-server's standard input, one a line, as values: what a
// line says, or the one line that answers a line saying nothing the server does. Nothing here acts; the
// game server does (game_server.hpp). A line is the host's, yet read as hostile: bounded, printable ASCII
// only, every argument checked here, so acting never meets a name no player can have or a reason no
// refusal can carry.
//
//   list                 the players on the server
//   say TEXT             a line to every player
//   kick NAME [REASON]   the player is put out, told the reason
//   ban NAME [REASON]    the name is put out if it plays, and refused from then on
//   unban NAME           the name may log in again
//   stop                 the server stops, as on SIGTERM
//
// A name with a space inside is typed in double quotes ("Ann Lee"); inside them \" is a quote and \\ a
// backslash. Words are separated by spaces or tabs; a line may end in CR.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "saving/world_file.hpp"

namespace server {

// Longer lines are refused, not kept: the console's reader keeps at most one byte more of a line.
inline constexpr std::size_t max_console_line_bytes = 1024;

struct list_players {
    bool operator==(const list_players&) const = default;
};
struct say_to_all {
    std::string text;
    bool operator==(const say_to_all&) const = default;
};
struct kick_player {
    std::string name;
    std::string reason; // empty: none given
    bool operator==(const kick_player&) const = default;
};
struct ban_player {
    std::string name;
    std::string reason; // empty: none given
    bool operator==(const ban_player&) const = default;
};
struct unban_player {
    std::string name;
    bool operator==(const unban_player&) const = default;
};
struct stop_server {
    bool operator==(const stop_server&) const = default;
};

using console_command = std::variant<list_players, say_to_all, kick_player, ban_player, unban_player, stop_server>;

// What a line says: a command, a mistake (the answer's text), or nothing at all (a blank line).
struct console_reading {
    std::optional<console_command> command;
    std::string mistake;
};

inline constexpr std::string_view console_usage =
    "list | say TEXT | kick NAME [REASON] | ban NAME [REASON] | unban NAME | stop";

namespace detail {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A name from the front of `rest` (bare up to a blank, or in double quotes), `rest` left after it; the
// mistake's text instead when there is none or it is no player's name.
inline std::variant<std::string, console_reading> name_from(std::string_view& rest) {
    const auto mistake = [](std::string text) { return console_reading{std::nullopt, std::move(text)}; };
    rest = trimmed(rest);
    if (rest.empty())
        return mistake("a name is missing");
    std::string name;
    if (rest.front() == '"') {
        std::size_t at = 1;
        for (;; ++at) {
            if (at >= rest.size())
                return mistake("the name's closing quote is missing");
            if (rest[at] == '"')
                break;
            if (rest[at] == '\\' && at + 1 < rest.size() && (rest[at + 1] == '"' || rest[at + 1] == '\\'))
                ++at;
            name += rest[at];
        }
        rest.remove_prefix(at + 1);
        if (!rest.empty() && !is_blank(rest.front()))
            return mistake("a space must follow the name's closing quote");
    } else {
        std::size_t end = 0;
        while (end < rest.size() && !is_blank(rest[end]))
            ++end;
        name = std::string(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (!world_save::is_player_name(name))
        return mistake("\"" + name + "\" cannot be a player's name: 1 to " +
                       std::to_string(world_save::max_player_name_bytes) +
                       " printable ASCII characters, no space at either end");
    return name;
}

} // namespace detail

inline console_reading read_console_line(std::string_view line) {
    const auto mistake = [](std::string text) { return console_reading{std::nullopt, std::move(text)}; };
    if (line.size() > max_console_line_bytes)
        return mistake("a line of more than " + std::to_string(max_console_line_bytes) +
                       " bytes is refused; the commands: " + std::string(console_usage));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    for (const char c : line)
        if ((c < 0x20 && c != '\t') || c > 0x7e)
            return mistake("the console takes printable ASCII only; the commands: " + std::string(console_usage));
    // A tab is a space from here on, in a reason or a said text too: neither may hold one.
    std::string text(line);
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::string_view rest = detail::trimmed(text);
    if (rest.empty())
        return {};
    std::size_t word_end = 0;
    while (word_end < rest.size() && !detail::is_blank(rest[word_end]))
        ++word_end;
    const std::string_view word = rest.substr(0, word_end);
    rest = detail::trimmed(rest.substr(word_end));

    const auto usage_of = [&](std::string_view usage, const std::string& what) {
        return mistake(what + "; usage: " + std::string(usage));
    };
    if (word == "list" || word == "stop") {
        if (!rest.empty())
            return usage_of(word, std::string(word) + " takes no arguments");
        return {word == "list" ? console_command(list_players{}) : console_command(stop_server{}), {}};
    }
    if (word == "say") {
        if (rest.empty())
            return usage_of("say TEXT", "say needs a text");
        return {say_to_all{std::string(rest)}, {}};
    }
    if (word == "kick" || word == "ban" || word == "unban") {
        const std::string usage = word == "unban" ? "unban NAME" : std::string(word) + " NAME [REASON]";
        auto name = detail::name_from(rest);
        if (auto* wrong = std::get_if<console_reading>(&name))
            return usage_of(usage, wrong->mistake);
        std::string& who = std::get<std::string>(name);
        const std::string_view reason = detail::trimmed(rest);
        if (word == "unban") {
            if (!reason.empty())
                return usage_of(usage, "unban takes a name only");
            return {unban_player{std::move(who)}, {}};
        }
        if (!world_save::is_ban_reason(reason))
            return usage_of(usage, "a reason is at most " + std::to_string(world_save::max_ban_reason_bytes) +
                                       " characters");
        if (word == "kick")
            return {kick_player{std::move(who), std::string(reason)}, {}};
        return {ban_player{std::move(who), std::string(reason)}, {}};
    }
    const std::string shown = word.size() > 32 ? std::string(word.substr(0, 32)) + "..." : std::string(word);
    return mistake("unknown command \"" + shown + "\"; the commands: " + std::string(console_usage));
}

} // namespace server
