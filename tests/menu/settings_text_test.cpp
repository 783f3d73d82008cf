// The settings file as the menu rewrites it: its values set, every other line left as written, and the
// game reading back what the menu wrote.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "menu/settings_text.hpp"
#include "scratch_folder.hpp"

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

using settings_file = scratch_folder;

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

// The bound on both sides, as the menu reads a file and as it writes one: a file of exactly
// max_settings_bytes is read, one byte more is refused; and a change that would grow the file beyond the
// bound is refused before anything is written, since the menu would refuse that file at its next change.
TEST_F(settings_file, the_bound_holds_on_both_sides_read_and_written) {
    constexpr std::size_t bound = menu::max_settings_bytes;
    // `head`, then one comment line that brings the file to `size` bytes.
    const auto padded = [](std::string head, std::size_t size) {
        head += std::string(size - head.size() - 1, '#');
        head += '\n';
        return head;
    };
    const std::string hud_line = "hud = true\n";
    const struct {
        const char* what;
        std::string before;
        std::string after; // empty: refused
    } cases[] = {
        {"exactly the bound, read and written again as it was", padded(hud_line, bound), padded(hud_line, bound)},
        {"one byte more, refused", padded(hud_line, bound + 1), ""},
        {"grown by the change to exactly the bound", padded("", bound - hud_line.size()),
         padded("", bound - hud_line.size()) + hud_line},
        {"grown by the change one byte past it, refused", padded("", bound - hud_line.size() + 1), ""},
    };
    for (const auto& c : cases) {
        const fs::path file = folder / "settings.ini";
        std::ofstream(file, std::ios::trunc) << c.before;
        // Compared whole, never printed: 64 KiB of a comment says nothing.
        ASSERT_TRUE(read(file) == c.before);
        if (!c.after.empty()) {
            EXPECT_NO_THROW(menu::write_settings(file, {{"hud", "true"}})) << c.what;
            EXPECT_TRUE(read(file) == c.after) << c.what;
            EXPECT_NO_THROW(menu::write_settings(file, {{"hud", "true"}})) << c.what << ": the file written is read again";
            continue;
        }
        try {
            menu::write_settings(file, {{"hud", "true"}});
            ADD_FAILURE() << c.what << ": written";
        } catch (const net::file_error& error) {
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(std::to_string(bound)), std::string::npos) << error.what();
        }
        EXPECT_TRUE(read(file) == c.before) << c.what << ": the file changed";
    }
}

} // namespace
