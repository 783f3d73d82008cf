// Where the game finds its textures: the order of the places, the paths it then reads, the places an
// error lists, and the real places of a running program.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/data_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Each case replaces the disk with a set of folders, so only the search order is tested. A place
// pairs the folder to search with the text shown for it. The working directory has an empty
// folder, so its result stays relative (resource/texture/green_cube.png) while an error lists it
// as /home/ann/games.
TEST(data_folder, the_first_place_holding_the_textures_is_used_and_none_lists_every_place_in_order) {
    const std::vector<data_place> places = {
        {"", "/home/ann/games"},
        {"/usr/local/share/zib", "/usr/local/share/zib"},
        {"/opt/zib/bin", "/opt/zib/bin"},
        {"/opt/zib/share/zib", "/opt/zib/share/zib"},
    };
    struct search_case {
        const char* name;
        std::set<fs::path> texture_folders; // the ones that exist
        std::string green_cube;             // the path read, and the list of places when none holds them
        std::string looked_in;
    };
    const search_case cases[] = {
        {"in the working directory, as from the repository root",
         {"resource/texture", "/usr/local/share/zib/resource/texture"},
         "resource/texture/green_cube.png",
         ""},
        {"only in the installed data folder",
         {"/usr/local/share/zib/resource/texture", "/opt/zib/bin/resource/texture"},
         "/usr/local/share/zib/resource/texture/green_cube.png",
         ""},
        {"only beside the executable",
         {"/opt/zib/bin/resource/texture"},
         "/opt/zib/bin/resource/texture/green_cube.png",
         ""},
        {"only in a moved prefix",
         {"/opt/zib/share/zib/resource/texture"},
         "/opt/zib/share/zib/resource/texture/green_cube.png",
         ""},
        {"the places themselves, without their texture folder",
         {"", "/usr/local/share/zib", "/opt/zib/bin", "/opt/zib/share/zib", "/usr/local/share/zib/resource"},
         "resource/texture/green_cube.png",
         "Looked in: /home/ann/games, /usr/local/share/zib, /opt/zib/bin, /opt/zib/share/zib"},
    };
    for (const search_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check is asked about a place's resource/texture folder, not the place itself. That
        // is why the last case finds nothing although all four places exist: texture() then falls
        // back to the relative path and looked_in is filled, whereas a successful search leaves it
        // empty.
        const data_folder found = find_data_folder(
            places, [&c](const fs::path& folder) { return c.texture_folders.contains(folder); });
        EXPECT_EQ(found.texture("green_cube.png"), c.green_cube);
        EXPECT_EQ(found.looked_in, c.looked_in);
    }
}

TEST(data_folder, the_real_places_are_the_working_directory_the_install_and_the_executable_once_each) {
    // The expected places derive from wherever this test binary lies. For a binary in /a/bin,
    // exe_dir is /a/bin and moved_prefix is /a/share/zib, which is what ../share/zib means seen
    // from exe_dir.
    const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string moved_prefix = (exe_dir.parent_path() / "share/zib").string();
    struct places_case {
        const char* name;
        fs::path cwd;
        fs::path installed;
        fs::path installed_from_bin;
        std::vector<std::string> shown;
    };
    // Empty install paths add no place. In the last case four candidates shrink to two, each kept
    // at its first position.
    const places_case cases[] = {
        {"all four",
         "/",
         "/usr/share/zib",
         "../share/zib",
         {"/", "/usr/share/zib", exe_dir.string(), moved_prefix}},
        {"nothing compiled in", "/", "", "", {"/", exe_dir.string()}},
        {"repeats dropped", exe_dir, moved_prefix, "../share/zib", {exe_dir.string(), moved_prefix}},
    };
    const fs::path cwd = fs::current_path();
    for (const places_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The working directory belongs to the whole process, so it is put back straight after
        // data_places has read it and before any assertion can leave the test.
        fs::current_path(c.cwd);
        const std::vector<data_place> places = data_places(c.installed, c.installed_from_bin);
        fs::current_path(cwd);
        std::vector<std::string> shown;
        for (const data_place& place : places)
            shown.push_back(place.shown);
        EXPECT_EQ(shown, c.shown);
        // Calling front() on an empty vector is undefined, so the test has to stop here.
        ASSERT_FALSE(places.empty());
        EXPECT_EQ(places.front().folder, fs::path())
            << "the working directory's files keep their relative names";
    }
}

} // namespace
