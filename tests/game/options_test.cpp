// The command line: what each option sets, --help and --version, and how a bad command line is refused.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_options.hpp"

namespace {

struct parsed {
    command_line result;
    std::string out;
    std::string err;
};

parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "zib");
    std::ostringstream out;
    std::ostringstream err;
    command_line result = parse_command_line(static_cast<int>(args.size()), args.data(), out, err);
    return {result, out.str(), err.str()};
}

TEST(options, none_give_the_plain_game) {
    const parsed p = parse({});
    ASSERT_TRUE(p.result.options);
    EXPECT_FALSE(p.result.options->smooth);
    EXPECT_FALSE(p.result.options->hud);
    EXPECT_EQ(p.result.options->view_distance, 2);
    EXPECT_EQ(p.out + p.err, "");
}

TEST(options, flags_set_their_settings) {
    const parsed p = parse({"--hud", "--smooth", "--view-distance", "8"});
    ASSERT_TRUE(p.result.options);
    EXPECT_TRUE(p.result.options->smooth);
    EXPECT_TRUE(p.result.options->hud);
    EXPECT_EQ(p.result.options->view_distance, 8);
    for (const char* edge : {"1", "32"})
        EXPECT_EQ(parse({"--view-distance", edge}).result.options->view_distance, std::stoi(edge));
}

TEST(options, help_and_version_print_and_exit_with_status_0) {
    const parsed help = parse({"--help"});
    EXPECT_FALSE(help.result.options);
    EXPECT_EQ(help.result.exit_status, 0);
    for (const char* option : {"--smooth", "--hud", "--view-distance", "--version", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    const parsed version = parse({"--version"});
    EXPECT_FALSE(version.result.options);
    EXPECT_EQ(version.result.exit_status, 0);
    EXPECT_EQ(version.out, std::string("zib ") + ZIB_VERSION + "\n");
}

TEST(options, a_bad_command_line_prints_the_usage_on_standard_error_and_exits_with_status_2) {
    const std::vector<std::vector<const char*>> cases = {{"--fly"},
                                                         {"--hud=maybe"},
                                                         {"world.db"},
                                                         {"-x"},
                                                         {"--view-distance", "0"},
                                                         {"--view-distance", "33"},
                                                         {"--view-distance"},
                                                         {"--view-distance=far"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        const parsed p = parse(args);
        EXPECT_FALSE(p.result.options);
        EXPECT_EQ(p.result.exit_status, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err.rfind("zib: ", 0), 0u) << p.err;
        EXPECT_NE(p.err.find("--smooth"), std::string::npos) << "no usage in: " << p.err;
    }
}

} // namespace
