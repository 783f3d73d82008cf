// The worlds kept in the data folder: listed newest first, and a new world's name never a path out of
// the folder.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "menu/world_shelf.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

class world_folder : public scratch_folder {
protected:
    // A file in the folder, last written `age` ago.
    void make(const std::string& file_name, std::chrono::seconds age) {
        std::ofstream(folder / file_name) << "x";
        fs::last_write_time(folder / file_name, fs::file_time_type::clock::now() - age);
    }

    std::vector<std::string> names() {
        std::vector<std::string> listed;
        for (const auto& world : menu::list_worlds(folder))
            listed.push_back(world.name);
        return listed;
    }
};

TEST_F(world_folder, lists_the_worlds_newest_first_and_nothing_else) {
    make("old.zib", std::chrono::hours(48));
    make("newest.zib", std::chrono::seconds(1));
    make("middle.zib", std::chrono::hours(2));
    // SQLite's files beside a world, a server's key, other files and a folder named like a world.
    make("newest.zib-wal", std::chrono::seconds(0));
    make("middle.zib.key", std::chrono::seconds(0));
    make("notes.txt", std::chrono::seconds(0));
    make(".hidden.zib", std::chrono::seconds(0));
    make(".zib", std::chrono::seconds(0));
    fs::create_directory(folder / "folder.zib");
    EXPECT_EQ(names(), (std::vector<std::string>{"newest", "middle", "old"}));
}

TEST_F(world_folder, worlds_of_the_same_time_go_by_name) {
    make("b.zib", std::chrono::hours(1));
    fs::copy_file(folder / "b.zib", folder / "a.zib");
    fs::last_write_time(folder / "a.zib", fs::last_write_time(folder / "b.zib"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

// The bound on both sides: as many worlds as the bound are all listed; one more and the oldest is the
// one left out, wherever the folder's own order puts it, so a world just played is always listed. Made
// in a shuffled order, so that no order of reading the folder happens to leave the oldest last.
TEST_F(world_folder, lists_the_newest_worlds_up_to_the_bound) {
    for (const std::size_t count : {menu::max_listed_worlds, menu::max_listed_worlds + 1}) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        // World i is i minutes old; 211 is prime to 500 and 501, so i * 211 visits every i once.
        std::vector<std::string> newest_first;
        for (std::size_t i = 0; i < count; ++i)
            newest_first.push_back("w" + std::to_string(i));
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = k * 211 % count;
            make(newest_first[i] + ".zib", std::chrono::minutes(i));
        }
        newest_first.resize(menu::max_listed_worlds);
        EXPECT_EQ(names(), newest_first) << count << " worlds";
    }
}

TEST_F(world_folder, a_missing_folder_lists_nothing) {
    EXPECT_TRUE(menu::list_worlds(folder / "none").empty());
}

TEST_F(world_folder, deleting_takes_the_world_and_its_sqlite_files_only) {
    make("gone.zib", std::chrono::hours(1));
    make("gone.zib-wal", std::chrono::hours(1));
    make("gone.zib-shm", std::chrono::hours(1));
    make("kept.zib", std::chrono::hours(1));
    EXPECT_EQ(menu::delete_world(folder, "gone"), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "gone.zib"));
    EXPECT_FALSE(fs::exists(folder / "gone.zib-wal"));
    EXPECT_FALSE(fs::exists(folder / "gone.zib-shm"));
    EXPECT_EQ(names(), (std::vector<std::string>{"kept"}));
    EXPECT_NE(menu::delete_world(folder, "gone"), std::nullopt);
}

TEST_F(world_folder, deleting_refuses_a_name_that_leaves_the_folder) {
    fs::create_directory(folder / "inner");
    make("outside.zib", std::chrono::hours(1));
    EXPECT_NE(menu::delete_world(folder / "inner", "../outside"), std::nullopt);
    EXPECT_TRUE(fs::exists(folder / "outside.zib"));
}

// A world another game plays keeps its file: the game holds its lock as a game does (world_file).
TEST_F(world_folder, a_world_another_game_holds_is_not_deleted) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "busy.zib").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; CREATE TABLE t(x); "
                                   "BEGIN EXCLUSIVE; INSERT INTO t VALUES (1); COMMIT",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto refused = menu::delete_world(folder, "busy");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, "the world busy is open in another game (or another program); it was not deleted");
    EXPECT_TRUE(fs::exists(folder / "busy.zib"));
    sqlite3_close(holder);
    EXPECT_EQ(menu::delete_world(folder, "busy"), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "busy.zib"));
    EXPECT_FALSE(fs::exists(folder / "busy.zib-wal"));
}

TEST(world_names, only_plain_names_within_the_folder_are_taken) {
    const struct {
        std::string name;
        bool taken;
    } cases[] = {
        {"My world", true},
        {"world-2_b.3", true},
        {"a", true},
        {std::string(40, 'w'), true},
        {std::string(41, 'w'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"../up", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {".hidden", false},
        {" lead", false},
        {"trail ", false},
        {"dot.", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {std::string("nul\0byte", 8), false},
        {"caf\xc3\xa9", false},
        {"~home", false},
        {"$HOME", false},
        {"a*b", false},
    };
    const fs::path folder = "/data/zib/worlds";
    for (const auto& c : cases) {
        EXPECT_EQ(!menu::world_name_problem(c.name).has_value(), c.taken) << '"' << c.name << '"';
        if (!c.taken)
            continue;
        // A name taken is one file right in the folder.
        const fs::path file = menu::world_file_in(folder, c.name);
        EXPECT_EQ(file.parent_path(), folder) << c.name;
        EXPECT_EQ(file.lexically_normal(), file) << c.name;
        EXPECT_EQ(file.filename().string(), c.name + ".zib");
    }
}

} // namespace
