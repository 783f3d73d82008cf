// The host's console lines read as commands, without a server: a table of lines and what each says,
// the command with its arguments or the one line answering a mistake, and the bounds of a line.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/console_command.hpp"

namespace {

using namespace server;

// Each row of a table pairs one input line with the outcome expected of it, and a single loop
// feeds every row to the parser. Both the expected and the parsed command are flattened to text
// before they are compared, so kind and arguments are checked together and a failure prints
// readably. Rows that expect no command are checked on the answer instead: exactly empty, or
// containing the given part. The rows share no state, so their order does not matter.
struct line_case {
    // A std::string rather than a C string, so a row can hold a zero byte: the "list\0" row is
    // built with length 5 to keep it.
    std::string line;
    std::optional<console_command> command; // none: a mistake, or nothing at all
    // Read only when `command` is empty; a row with a command expects no answer whatever stands
    // here.
    std::string mistake;                    // a part of the answer; empty: no answer
};

// Brackets mark where each argument starts and ends, so an empty reason still shows: kicking bob
// without one gives "kick[bob][]".
std::string text_of(const console_command& c) {
    return std::visit(
        [](const auto& command) -> std::string {
            using kind = std::decay_t<decltype(command)>;
            // The branches have to be `if constexpr`: those not chosen are discarded for each
            // kind, so `command.text` need not exist in a kind without a text. The last `else`
            // takes whatever kind remains, so a new kind with a name and a reason would compile
            // and read as "ban" unless it gets its own branch.
            if constexpr (std::is_same_v<kind, list_players>)
                return "list";
            else if constexpr (std::is_same_v<kind, stop_server>)
                return "stop";
            else if constexpr (std::is_same_v<kind, say_to_all>)
                return "say[" + command.text + "]";
            else if constexpr (std::is_same_v<kind, unban_player>)
                return "unban[" + command.name + "]";
            else if constexpr (std::is_same_v<kind, kick_player>)
                return "kick[" + command.name + "][" + command.reason + "]";
            else
                return "ban[" + command.name + "][" + command.reason + "]";
        },
        c);
}

TEST(ConsoleCommand, EachLineSaysItsCommandOrItsMistake) {
    const std::string longest_name(32, 'n');
    const std::string longest_reason(200, 'r');
    const std::string usage(console_usage);
    // Limits are tested in pairs, the longest accepted and one more: "say " and 1020 characters
    // make 1024 bytes and pass, 1021 make 1025 and are refused.
    const std::vector<line_case> cases = {
        {"list", list_players{}, ""},
        {"  list\t", list_players{}, ""},
        {"list\r", list_players{}, ""},
        {"stop", stop_server{}, ""},
        {"", std::nullopt, ""},
        {" \t ", std::nullopt, ""},
        {"\r", std::nullopt, ""},
        {"list all", std::nullopt, "list takes no arguments; usage: list"},
        {"stop now", std::nullopt, "stop takes no arguments; usage: stop"},
        {"say hello  there ", say_to_all{"hello  there"}, ""},
        {"say\tone\ttab", say_to_all{"one tab"}, ""},
        {"say", std::nullopt, "say needs a text; usage: say TEXT"},
        {"say   ", std::nullopt, "say needs a text"},
        {"kick bob", kick_player{"bob", ""}, ""},
        {"kick bob griefing the spawn", kick_player{"bob", "griefing the spawn"}, ""},
        {"kick   bob   spaced  out  ", kick_player{"bob", "spaced  out"}, ""},
        {"kick \"Ann Lee\" for a while", kick_player{"Ann Lee", "for a while"}, ""},
        {"kick \"a \\\"quoted\\\" one\\\\\"", kick_player{"a \"quoted\" one\\", ""}, ""},
        {"kick \"Ann Lee\"x", std::nullopt, "a space must follow the name's closing quote"},
        {"kick \"Ann Lee", std::nullopt, "the name's closing quote is missing"},
        {"kick \" ann\"", std::nullopt, "\" ann\" cannot be a player's name"},
        {"kick \"\"", std::nullopt, "\"\" cannot be a player's name"},
        {"kick " + longest_name, kick_player{longest_name, ""}, ""},
        {"kick " + longest_name + "n", std::nullopt, "cannot be a player's name: 1 to 32 printable ASCII"},
        {"kick", std::nullopt, "a name is missing; usage: kick NAME [REASON]"},
        {"kick bob " + longest_reason, kick_player{"bob", longest_reason}, ""},
        {"kick bob " + longest_reason + "r", std::nullopt, "a reason is at most 200 characters; usage: kick"},
        {"ban bob", ban_player{"bob", ""}, ""},
        {"ban bob cheating", ban_player{"bob", "cheating"}, ""},
        {"ban", std::nullopt, "a name is missing; usage: ban NAME [REASON]"},
        {"ban bob " + longest_reason + "r", std::nullopt, "a reason is at most 200 characters; usage: ban"},
        {"unban bob", unban_player{"bob"}, ""},
        {"unban \"Ann Lee\"", unban_player{"Ann Lee"}, ""},
        {"unban bob now", std::nullopt, "unban takes a name only; usage: unban NAME"},
        {"unban", std::nullopt, "a name is missing; usage: unban NAME"},
        {"LIST", std::nullopt, "unknown command \"LIST\"; the commands: " + usage},
        {"dance with me", std::nullopt, "unknown command \"dance\"; the commands: " + usage},
        {std::string(40, 'x'), std::nullopt, "unknown command \"" + std::string(32, 'x') + "...\""},
        {"say caf\xc3\xa9", std::nullopt, "the console takes printable ASCII only; the commands: " + usage},
        {"kick bob\x1b[2J", std::nullopt, "printable ASCII only"},
        {std::string("list\0", 5), std::nullopt, "printable ASCII only"},
        {"say " + std::string(1020, 'x'), say_to_all{std::string(1020, 'x')}, ""},
        {"say " + std::string(1021, 'x'), std::nullopt, "a line of more than 1024 bytes is refused"},
    };
    for (const line_case& c : cases) {
        // Cut to 60 characters so that the rows of a thousand bytes don't swamp a failure's
        // output.
        SCOPED_TRACE("line \"" + c.line.substr(0, 60) + "\"");
        const console_reading reading = read_console_line(c.line);
        if (c.command) {
            // Has to be an ASSERT, since the next line dereferences the optional; a failure here
            // also leaves the later rows unchecked.
            ASSERT_TRUE(reading.command) << reading.mistake;
            EXPECT_EQ(text_of(*reading.command), text_of(*c.command));
            EXPECT_EQ(reading.mistake, "");
        } else {
            // The streamed text is evaluated only on failure, which is just when there is a
            // command to dereference.
            EXPECT_FALSE(reading.command) << text_of(*reading.command);
            // Silence needs its own check, because searching for an empty part succeeds in any
            // answer.
            if (c.mistake.empty())
                EXPECT_EQ(reading.mistake, "");
            else
                EXPECT_NE(reading.mistake.find(c.mistake), std::string::npos) << reading.mistake;
            // One line, which the log can carry as it is.
            for (const char ch : reading.mistake)
                EXPECT_TRUE(ch >= 0x20 && ch <= 0x7e) << reading.mistake;
        }
    }
}

} // namespace
