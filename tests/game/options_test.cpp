// The command line: what each option sets, --help and --version, and how a bad command line is refused.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../threading/pinned_thread.hpp"
#include "game/game_options.hpp"

namespace {

// Runs parse_command_line in-process on short argument lists and checks the options it yields, its
// exit status and the text it writes. Each test goes through parse, which gathers the result and
// both captured streams into one parsed value. The options are either present, when the command
// line is accepted, or absent, when the program should end with exit_status. They must be tested
// for presence before anything is read through them. One test also depends on the process's
// surroundings: it narrows the CPUs available and parses again under each setting.
struct parsed {
    command_line result;
    std::string out;
    std::string err;
};

// Takes the vector by value so that the program name can go in front as argv[0] without changing
// the caller's list. The count includes it: {"--hud"} is passed with argc 2. Unlike main's argv,
// the array has no null pointer at its end, so only argc marks where it stops.
parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "zib");
    std::ostringstream out;
    std::ostringstream err;
    command_line result = parse_command_line(static_cast<int>(args.size()), args.data(), out, err);
    return {result, out.str(), err.str()};
}

TEST(options, none_give_the_plain_game) {
    const parsed p = parse({});
    // ASSERT rather than EXPECT: the lines below read through options, which must not happen when
    // it is absent.
    ASSERT_TRUE(p.result.options);
    EXPECT_FALSE(p.result.options->smooth);
    EXPECT_FALSE(p.result.options->hud);
    EXPECT_EQ(p.result.options->view_distance, 2);
    EXPECT_FALSE(p.result.options->menu);
    // Joining the two streams checks in one comparison that neither received a byte.
    EXPECT_EQ(p.out + p.err, "");
}

TEST(options, flags_set_their_settings) {
    const parsed p = parse({"--hud", "--smooth", "--view-distance", "8"});
    ASSERT_TRUE(p.result.options);
    EXPECT_TRUE(p.result.options->smooth);
    EXPECT_TRUE(p.result.options->hud);
    EXPECT_EQ(p.result.options->view_distance, 8);
    // 1 and 32 are the ends of the accepted range; 0 and 33 are among the refused command lines
    // further down.
    for (const char* edge : {"1", "32"})
        EXPECT_EQ(parse({"--view-distance", edge}).result.options->view_distance, std::stoi(edge));
    EXPECT_EQ(parse({}).result.options->chat_lines, 8);
    // Unlike the view distance, 0 is a valid value here. The refused neighbours are -1 and 21.
    for (const char* edge : {"0", "20"})
        EXPECT_EQ(parse({"--chat-lines", edge}).result.options->chat_lines, std::stoi(edge));
}

TEST(options, help_and_version_print_and_exit_with_status_0) {
    const parsed help = parse({"--help"});
    EXPECT_FALSE(help.result.options);
    EXPECT_EQ(help.result.exit_status, 0);
    // This list is kept by hand, so a new option goes unchecked in the help until it is added
    // here.
    for (const char* option : {"--smooth", "--hud", "--view-distance", "--version", "--help", "--connect",
                               "--name", "--password-file", "--chat-lines", "--land", "--seed"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    const parsed version = parse({"--version"});
    EXPECT_FALSE(version.result.options);
    EXPECT_EQ(version.result.exit_status, 0);
    EXPECT_EQ(version.out, std::string("zib ") + ZIB_VERSION + "\n");
}

TEST(options, a_bad_command_line_prints_the_usage_on_standard_error_and_exits_with_status_2) {
    // Each inner list is one whole command line. Numbers sit one step outside their range, and an
    // option with its value left out comes last, so that nothing after it can be taken as the
    // value.
    const std::vector<std::vector<const char*>> cases = {{"--fly"},
                                                         {"--hud=maybe"},
                                                         {"world.db"},
                                                         {"-x"},
                                                         {"--view-distance", "0"},
                                                         {"--view-distance", "33"},
                                                         {"--view-distance"},
                                                         {"--view-distance=far"},
                                                         {"--chat-lines", "-1"},
                                                         {"--chat-lines", "21"},
                                                         // Joining: a name is needed, and the world is the
                                                         // server's.
                                                         {"--connect", "example.org"},
                                                         {"--connect", "example.org", "--name", "ann", "--world",
                                                          "w.zib"},
                                                         {"--password-file", "pw", "--name", "ann"},
                                                         {"--connect", "", "--name", "ann"},
                                                         {"--connect", "example.org", "--name"},
                                                         {"--connect", "h", "--name", "ann", "--password-file",
                                                          ""},
                                                         // The menu chooses the world.
                                                         {"--menu", "--world", "w.zib"},
                                                         {"--menu=maybe"}};
    for (const auto& args : cases) {
        // The cases share the same checks, so a failure needs the command line itself to tell
        // which one broke, for example "--view-distance 0 ".
        std::string line;
        for (const char* arg : args)
            line += std::string(arg) + ' ';
        SCOPED_TRACE(line);
        const parsed p = parse(args);
        EXPECT_FALSE(p.result.options);
        EXPECT_EQ(p.result.exit_status, 2);
        EXPECT_EQ(p.out, "");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(p.err.rfind("zib: ", 0), 0u) << p.err;
        // No case passes --smooth, so finding it shows that the usage was printed and not just the
        // bad argument repeated.
        EXPECT_NE(p.err.find("--smooth"), std::string::npos) << "no usage in: " << p.err;
    }
}

TEST(options, joining_takes_a_server_a_name_and_a_password_file) {
    const parsed p = parse({"--connect", "example.org:28601", "--name", "Ann Lee", "--password-file", "pw.txt"});
    ASSERT_TRUE(p.result.options) << p.err;
    // The port stays part of the text; parsing does not split it from the host.
    EXPECT_EQ(p.result.options->connect, "example.org:28601");
    EXPECT_EQ(p.result.options->name, "Ann Lee");
    EXPECT_EQ(p.result.options->password_file, "pw.txt");
    EXPECT_FALSE(p.result.options->world);

    // The password file may be left out (the game asks at the terminal); without --connect nothing joins.
    const parsed asked = parse({"--connect", "example.org", "--name", "ann"});
    ASSERT_TRUE(asked.result.options) << asked.err;
    EXPECT_FALSE(asked.result.options->password_file);
    const parsed alone = parse({});
    ASSERT_TRUE(alone.result.options);
    EXPECT_FALSE(alone.result.options->connect);
}

// One less than the CPUs the game may run on (taskset, a cpuset), at least 1; not the machine's cores.
TEST(options, the_default_worker_threads_follow_the_cpus_the_game_may_run_on) {
    // Read before any pinning, so it holds the full set that the loop takes its CPUs from and the
    // last check counts.
    const std::vector<int> allowed = pinned_thread::allowed_cpus();
    ASSERT_FALSE(allowed.empty());
    // Parses afresh on each call, because the default has to reflect the CPUs allowed at that
    // moment. A refusal gives -1, which no expectation below equals, so it fails without reading
    // absent options.
    const auto default_threads = [] {
        const parsed p = parse({});
        return p.result.options ? p.result.options->worker_threads : -1;
    };
    // The second bound keeps begin() + cpus inside the list on a machine with fewer than three
    // CPUs.
    for (std::size_t cpus = 1; cpus <= 3 && cpus <= allowed.size(); ++cpus) {
        SCOPED_TRACE(std::to_string(cpus) + " CPUs");
        // Lives for one pass of the loop, so each count starts from the full set again.
        const pinned_thread pin(std::vector<int>(allowed.begin(), allowed.begin() + cpus));
        ASSERT_TRUE(pin.ok());
        // 1 CPU gives 1 thread, 2 give 1 and 3 give 2.
        EXPECT_EQ(default_threads(), cpus > 2 ? static_cast<int>(cpus) - 1 : 1);
        // An explicit number wins over the CPU count, even with a single CPU.
        EXPECT_EQ(parse({"--worker-threads", "7"}).result.options->worker_threads, 7);
    }
    // With the last pin gone, the default must follow the full set again.
    EXPECT_EQ(default_threads(), allowed.size() > 2 ? static_cast<int>(allowed.size()) - 1 : 1);
}

TEST(options, a_player_name_is_1_to_32_printable_ascii_characters_with_no_space_at_either_end) {
    // The two long names have 32 and 33 characters, either side of the limit. The refused ones
    // also cover a tab, a newline, the delete character 0x7f and a letter outside ASCII written as
    // two UTF-8 bytes.
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"a", true},
        {"a2345678901234567890123456789012", true},
        {"Ann Lee", true},
        {"~!@#$%^&*()_+{}|:<>?", true},
        {"", false},
        {"a23456789012345678901234567890123", false},
        {" ann", false},
        {"ann ", false},
        {"an\tn", false},
        {"an\nn", false},
        {"an\x7fn", false},
        {"\xc3\xa5sa", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.name + '"');
        const parsed p = parse({"--connect", "example.org", "--name", c.name});
        EXPECT_EQ(bool(p.result.options), c.accepted) << p.err;
        EXPECT_EQ(p.result.exit_status, c.accepted ? 0 : 2);
        // Refused names leave no options to read; accepted ones must come through unchanged, inner
        // spaces and punctuation included.
        if (c.accepted) {
            EXPECT_EQ(p.result.options->name, c.name);
        }
    }
}

} // namespace
