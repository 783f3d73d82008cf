// The settings file as the menu rewrites it: its values set, every other line left as written, and the
// game reading back what the menu wrote.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "menu/settings_text.hpp"

namespace {

namespace fs = std::filesystem;

TEST(settings_text, sets_each_value_once_and_keeps_the_rest) {
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"an empty file", "", "hud = true\nview-distance = 6\n"},
        {"a value replaced in place, comments and other settings kept",
         "# mine\nview-distance=3\nname = ann\n", "# mine\nview-distance = 6\nname = ann\nhud = true\n"},
        {"spacing and the option's dashes", "  --hud   =  false\n", "hud = true\nview-distance = 6\n"},
        {"a second line of the same name goes", "hud = false\nx = 1\nhud = false\n",
         "hud = true\nx = 1\nview-distance = 6\n"},
        {"a commented-out setting stays a comment", "# hud = false\n", "# hud = false\nhud = true\nview-distance = 6\n"},
        {"a name that only starts like one is another", "hud-colour = red\n",
         "hud-colour = red\nhud = true\nview-distance = 6\n"},
        {"a last line without its line end", "name = ann", "name = ann\nhud = true\nview-distance = 6\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menu::with_settings(c.before, {{"hud", "true"}, {"view-distance", "6"}}), c.after) << c.what;
}

class settings_file : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zib-menu-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

TEST_F(settings_file, is_made_with_its_folder_and_rewritten) {
    const fs::path file = folder / "zib" / "settings.ini";
    menu::write_settings(file, {{"shading", "true"}});
    EXPECT_EQ(read(file), "shading = true\n");
    menu::write_settings(file, {{"shading", "false"}, {"smooth", "true"}});
    EXPECT_EQ(read(file), "shading = false\nsmooth = true\n");
    // Nothing left beside it from the writing.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(settings_file, one_too_large_or_unwritable_is_refused_with_its_name) {
    const fs::path large = folder / "large.ini";
    std::ofstream(large) << std::string(menu::max_settings_bytes + 1, '#');
    EXPECT_THROW(menu::write_settings(large, {{"hud", "true"}}), net::file_error);
    EXPECT_EQ(fs::file_size(large), menu::max_settings_bytes + 1);
    std::ofstream(folder / "file") << "";
    try {
        menu::write_settings(folder / "file" / "settings.ini", {{"hud", "true"}});
        FAIL() << "written under a file";
    } catch (const net::file_error& error) {
        EXPECT_NE(std::string(error.what()).find(folder.string()), std::string::npos) << error.what();
    }
    EXPECT_THROW(menu::write_settings({}, {{"hud", "true"}}), net::file_error);
}

} // namespace
