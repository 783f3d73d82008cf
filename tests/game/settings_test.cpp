// The settings file: options kept in a file, overridden by the command line, and a broken file named
// with its line.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_options.hpp"
#include "menu/menu_model.hpp"

namespace {

namespace fs = std::filesystem;

struct parsed_with_settings {
    command_line result;
    std::string err;
};

class settings : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zib-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        file = folder / "settings.ini";
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& text) const { std::ofstream(file) << text; }

    parsed_with_settings parse(std::vector<const char*> args, const fs::path& settings_file) const {
        args.insert(args.begin(), "zib");
        std::ostringstream out;
        std::ostringstream err;
        command_line result =
            parse_command_line(static_cast<int>(args.size()), args.data(), out, err, settings_file);
        return {result, err.str()};
    }

    fs::path folder;
    fs::path file;
};

TEST_F(settings, a_file_sets_options_and_the_command_line_wins) {
    write("# kept between games\nview-distance = 8\nhud = true\n\nsmooth=1\n");
    const parsed_with_settings from_file = parse({}, file);
    ASSERT_TRUE(from_file.result.options) << from_file.err;
    EXPECT_EQ(from_file.result.options->view_distance, 8);
    EXPECT_TRUE(from_file.result.options->hud);
    EXPECT_TRUE(from_file.result.options->smooth);

    const parsed_with_settings overridden = parse({"--view-distance", "3"}, file);
    ASSERT_TRUE(overridden.result.options) << overridden.err;
    EXPECT_EQ(overridden.result.options->view_distance, 3);
    EXPECT_TRUE(overridden.result.options->hud);

    // The same file named on the command line instead of found in the config folder.
    const parsed_with_settings named = parse({"--settings", file.c_str()}, {});
    ASSERT_TRUE(named.result.options) << named.err;
    EXPECT_EQ(named.result.options->view_distance, 8);
}

// The land and seed, on the command line or kept in the file: only what the command line says is held
// against an existing world; a seed for the classic land is refused wherever it comes from; a land no game
// has and a seed that is no unsigned 64-bit number are refused as any bad option.
TEST_F(settings, land_and_seed_come_from_either_and_only_the_command_line_insists) {
    using voxel_grid::land_kind;
    const auto choice_of = [](const parsed_with_settings& p) { return land_choice_of(*p.result.options, 99); };
    const struct {
        const char* name;
        std::string file;
        std::vector<const char*> args;
        voxel_grid::land_choice choice;
    } accepted[] = {
        {"nothing: the classic land", "", {}, {}},
        {"the natural land typed, its seed drawn", "", {"--land", "natural"}, {{land_kind::natural, 99}, land_kind::natural, {}}},
        {"both typed, the largest seed",
         "",
         {"--land=natural", "--seed", "18446744073709551615"},
         {{land_kind::natural, 18446744073709551615u}, land_kind::natural, 18446744073709551615u}},
        {"both kept in the file", "land = natural\nseed = 5\n", {}, {{land_kind::natural, 5}, {}, {}}},
        {"the land kept, the seed typed", "land = natural\n", {"--seed", "0"}, {{land_kind::natural, 0}, {}, 0}},
        {"the file's land overridden", "land = natural\nseed = 5\n", {"--land", "natural", "--seed", "6"},
         {{land_kind::natural, 6}, land_kind::natural, 6}},
        {"the classic land typed", "", {"--land", "classic"}, {{}, land_kind::classic, {}}},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        write(c.file);
        const parsed_with_settings p = parse(c.args, file);
        ASSERT_TRUE(p.result.options) << p.err;
        EXPECT_EQ(choice_of(p), c.choice);
    }
    const struct {
        const char* name;
        std::string file;
        std::vector<const char*> args;
        std::string says;
    } refused[] = {
        {"a seed typed for the default land", "", {"--seed", "5"}, "zib: --seed 5 asks for a seed, but the classic land has none"},
        {"a seed kept for the classic land typed", "seed = 5\n", {"--land", "classic"}, "the classic land has none"},
        {"a land no game has", "", {"--land", "moon"}, "--land: moon not in {classic,natural}"},
        {"a negative seed", "", {"--land", "natural", "--seed", "-1"}, "--seed"},
        {"a seed past 64 bits", "", {"--land", "natural", "--seed", "18446744073709551616"}, "--seed"},
        {"a seed that is no number", "", {"--land", "natural", "--seed", "x"}, "--seed"},
        {"a land no game has in the file", "land = moon\n", {}, "line 1"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        write(c.file);
        const parsed_with_settings p = parse(c.args, file);
        EXPECT_FALSE(p.result.options);
        EXPECT_EQ(p.result.exit_status, 2);
        EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
    }
}

TEST_F(settings, no_file_is_the_plain_game) {
    const parsed_with_settings p = parse({}, folder / "missing.ini");
    ASSERT_TRUE(p.result.options) << p.err;
    EXPECT_EQ(p.result.options->view_distance, 2);
    EXPECT_FALSE(p.result.options->hud);
    EXPECT_FALSE(p.result.options->smooth);
}

TEST_F(settings, a_broken_file_is_named_with_its_line_and_status_2) {
    struct broken_case {
        const char* name;
        const char* text;
        int line;
    };
    const broken_case cases[] = {
        {"a value out of range", "hud = true\nview-distance = 99\n", 2},
        {"a setting that does not exist", "hud = true\n\nfly = yes\n", 3},
        {"a value of the wrong kind", "# comment\nview-distance = far\n", 2},
        {"a flag that is neither true nor false", "smooth = sometimes\n", 1},
        {"a name no server takes", "connect = example.org\nname = a23456789012345678901234567890123\n", 2},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        const parsed_with_settings p = parse({}, file);
        EXPECT_FALSE(p.result.options);
        EXPECT_EQ(p.result.exit_status, 2);
        const std::string where = "zib: settings file " + file.string() + ", line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(p.err.rfind(where, 0), 0u) << p.err;
    }
}

TEST_F(settings, joining_can_be_kept_in_the_file_and_its_rules_span_file_and_command_line) {
    // A value with a space in it is quoted, as a file's values are split at spaces.
    write("connect = example.org:28601\nname = \"Ann Lee\"\npassword-file = /home/ann/pw\n");
    const parsed_with_settings joined = parse({}, file);
    ASSERT_TRUE(joined.result.options) << joined.err;
    EXPECT_EQ(joined.result.options->connect, "example.org:28601");
    EXPECT_EQ(joined.result.options->name, "Ann Lee");
    EXPECT_EQ(joined.result.options->password_file, "/home/ann/pw");

    // A joined game never has a world file, wherever each comes from; the fault is no single line's.
    const parsed_with_settings with_world = parse({"--world", "w.zib"}, file);
    EXPECT_FALSE(with_world.result.options);
    EXPECT_EQ(with_world.result.exit_status, 2);
    EXPECT_NE(with_world.err.find("--world"), std::string::npos) << with_world.err;
    EXPECT_EQ(with_world.err.find(", line "), std::string::npos) << with_world.err;

    // A line that needs another is not blamed for a fault further down.
    write("connect = example.org\nname = ann\nview-distance = 99\n");
    const parsed_with_settings broken = parse({}, file);
    EXPECT_EQ(broken.result.exit_status, 2);
    EXPECT_EQ(broken.err.rfind("zib: settings file " + file.string() + ", line 3: ", 0), 0u) << broken.err;

    // A name kept for joining does not stop a game alone.
    write("name = ann\n");
    const parsed_with_settings alone = parse({}, file);
    ASSERT_TRUE(alone.result.options) << alone.err;
    EXPECT_FALSE(alone.result.options->connect);
}

TEST_F(settings, a_named_file_that_does_not_exist_is_refused) {
    const fs::path missing = folder / "missing.ini";
    const parsed_with_settings p = parse({"--settings", missing.c_str()}, {});
    EXPECT_FALSE(p.result.options);
    EXPECT_EQ(p.result.exit_status, 2);
    EXPECT_NE(p.err.find("missing.ini"), std::string::npos) << p.err;
}

TEST(default_settings_file, follows_the_config_folder_of_the_user) {
    EXPECT_EQ(default_settings_file("/xdg", "/home/u"), fs::path("/xdg/zib/settings.ini"));
    EXPECT_EQ(default_settings_file(nullptr, "/home/u"), fs::path("/home/u/.config/zib/settings.ini"));
    // A relative XDG_CONFIG_HOME is to be ignored, as the XDG base directories say.
    EXPECT_EQ(default_settings_file("relative", "/home/u"), fs::path("/home/u/.config/zib/settings.ini"));
    EXPECT_EQ(default_settings_file(nullptr, nullptr), fs::path());
}

// What the menu keeps, a game reads back: over a file of the player's own, the other lines kept; and the
// menu writes to the file the game read, the one --settings names if it names one.
TEST_F(settings, what_the_menu_writes_the_game_reads) {
    write("# mine\nname = ann\nview-distance = 8\nsmooth = true\n");
    const parsed_with_settings before = parse({"--menu"}, folder / "other.ini");
    ASSERT_TRUE(before.result.options) << before.err;
    EXPECT_TRUE(before.result.options->menu);
    EXPECT_EQ(before.result.options->settings_file, folder / "other.ini");
    EXPECT_EQ(parse({"--settings", file.c_str()}, {}).result.options->settings_file, file);

    menu::write_settings(file, menu::menu_settings{5, true, false, true}.as_lines());
    const parsed_with_settings after = parse({}, file);
    ASSERT_TRUE(after.result.options) << after.err;
    EXPECT_EQ(after.result.options->view_distance, 5);
    EXPECT_TRUE(after.result.options->shading);
    EXPECT_FALSE(after.result.options->smooth);
    EXPECT_TRUE(after.result.options->hud);
    EXPECT_EQ(after.result.options->name, "ann");
}

} // namespace
