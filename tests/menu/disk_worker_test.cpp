// The menu's disk errands done on a thread of their own: in the order asked, so that the list after a
// deletion never has the world; a refusal handed back in its words; a deletion still waiting when the
// menu closes done before it ends.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "menu/disk_worker.hpp"
#include "menu/menu_model.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

class disk_working : public menu_folder {
protected:
    void keep(const std::string& name) {
        fs::create_directories(places.worlds);
        std::ofstream(places.worlds / (name + ".zib")) << "x";
    }

    // Serves the model, as the frame thread does, until no list is on its way. A test may wait for the
    // worker; the frame thread never does.
    static void serve_until_listed(menu::disk_worker& worker, menu::menu_model& m) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            worker.serve(m);
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the list never came";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (m.worlds_coming());
    }

    static std::vector<std::string> listed(const menu::menu_model& m) {
        std::vector<std::string> names;
        for (const menu::listed_world& world : m.worlds())
            names.push_back(world.name);
        return names;
    }
};

// Deletions and lists asked for in a burst, answered as they come: every deletion done, and the list
// shown at the end the newest, without the worlds deleted.
TEST_F(disk_working, deletions_and_lists_asked_in_a_burst_end_in_the_newest_list) {
    for (int i = 0; i < 8; ++i)
        keep("w" + std::to_string(i));
    menu::disk_worker worker;
    menu::menu_model m(places, {});
    m.go(menu::page::worlds);
    serve_until_listed(worker, m);
    ASSERT_EQ(m.worlds().size(), 8u);
    for (int i = 0; i < 8; i += 2) {
        const std::vector<std::string> names = listed(m);
        const auto doomed = std::find(names.begin(), names.end(), "w" + std::to_string(i));
        ASSERT_NE(doomed, names.end()) << "w" << i << " is gone before its deletion";
        m.ask_delete(static_cast<std::size_t>(doomed - names.begin()));
        ASSERT_EQ(m.doomed(), "w" + std::to_string(i));
        m.confirm_delete(true);
        worker.serve(m);
        m.go(menu::page::title);
        m.go(menu::page::worlds);
        m.go(menu::page::join);
        worker.serve(m);
        m.go(menu::page::worlds);
    }
    serve_until_listed(worker, m);
    EXPECT_EQ(m.worlds().size(), 4u);
    for (const std::string& name : listed(m))
        EXPECT_TRUE(fs::exists(places.worlds / (name + ".zib"))) << name;
    EXPECT_TRUE(m.message().empty()) << m.message();
}

// A world another game holds: the refusal comes back in delete_world's words and the world stays.
TEST_F(disk_working, a_world_another_game_holds_comes_back_refused_in_its_words) {
    fs::create_directories(places.worlds);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((places.worlds / "busy.zib").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; CREATE TABLE t(x); "
                                   "BEGIN EXCLUSIVE; INSERT INTO t VALUES (1); COMMIT",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        menu::disk_worker worker;
        menu::menu_model m(places, {});
        m.go(menu::page::worlds);
        serve_until_listed(worker, m);
        ASSERT_EQ(listed(m), (std::vector<std::string>{"busy"}));
        m.ask_delete(0);
        m.confirm_delete(true);
        serve_until_listed(worker, m);
        EXPECT_EQ(m.message(), "the world busy is open in another game (or another program); it was not deleted");
        EXPECT_EQ(listed(m), (std::vector<std::string>{"busy"}));
        EXPECT_TRUE(std::holds_alternative<menu::open_world>(m.open(0)));
    }
    sqlite3_close(holder);
}

// A deletion confirmed just before the menu closes is done before the worker is gone.
TEST_F(disk_working, a_deletion_still_waiting_is_done_before_the_worker_ends) {
    keep("doomed");
    menu::menu_model m(places, {});
    {
        menu::disk_worker worker;
        m.go(menu::page::worlds);
        serve_until_listed(worker, m);
        m.ask_delete(0);
        m.confirm_delete(true);
        worker.serve(m);
    }
    EXPECT_FALSE(fs::exists(places.worlds / "doomed.zib"));
}

} // namespace
