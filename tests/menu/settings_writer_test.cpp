// The settings written on a thread of their own: only the latest of the changes waiting, never an older
// one after a newer; a failure handed back with its reason, and shown by the menu; what is still waiting
// when the game quits written before it ends.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "menu/menu_model.hpp"
#include "menu/settings_writer.hpp"
#include "scratch_folder.hpp"
#include "threading/mailbox.hpp"

namespace {

namespace fs = std::filesystem;

menu::menu_settings with_view(int view_distance) {
    return {view_distance, false, false, false};
}

class settings_writing : public menu_folder {
protected:
    // The writer's outcomes until the one of change `number` (or a later one) has come. Waits for the
    // writer thread: a test may, the frame thread never does.
    static std::vector<menu::settings_outcome> outcomes_through(menu::settings_writer& writer,
                                                                std::uint64_t number) {
        std::vector<menu::settings_outcome> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (seen.empty() || seen.back().number < number) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no outcome of change " << number;
                break;
            }
            for (menu::settings_outcome& outcome : writer.outcomes())
                seen.push_back(std::move(outcome));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen;
    }
};

// While one write is under way, every change made meanwhile waits; then only the last of them is
// written, and the outcomes say so.
TEST_F(settings_writing, writes_only_the_latest_of_the_changes_waiting) {
    mailbox<int> started;
    mailbox<bool> go_on;
    std::mutex guard;
    std::vector<std::string> written;
    menu::settings_writer writer(places.settings,
                                 [&](const fs::path&, const std::vector<menu::setting>& lines) {
                                     bool first = false;
                                     {
                                         const std::lock_guard<std::mutex> hold(guard);
                                         written.push_back(lines.at(0).second);
                                         first = written.size() == 1;
                                     }
                                     if (first) {
                                         started.put(1);
                                         go_on.take();
                                     }
                                 });
    writer.write({1, with_view(1)});
    ASSERT_EQ(started.take(), 1);
    for (int view = 2; view <= 10; ++view)
        writer.write({static_cast<std::uint64_t>(view), with_view(view)});
    go_on.put(true);
    const std::vector<menu::settings_outcome> outcomes = outcomes_through(writer, 10);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].number, 1u);
    EXPECT_EQ(outcomes[1].number, 10u);
    EXPECT_EQ(outcomes[1].values, with_view(10));
    EXPECT_FALSE(outcomes[1].failure.has_value());
    const std::lock_guard<std::mutex> hold(guard);
    EXPECT_EQ(written, (std::vector<std::string>{"1", "10"}));
}

// A burst of changes into the real file: each write is of a later change than the one before, the file
// ends with the last, the player's own lines kept, readable by its owner alone.
TEST_F(settings_writing, a_burst_of_changes_ends_with_the_last_in_the_file) {
    fs::create_directories(places.settings.parent_path());
    std::ofstream(places.settings) << "# mine\nname = ann\nview-distance = 9\n";
    // Every change of the burst a different one, so a write says which it was.
    constexpr int burst = 200;
    std::vector<menu::menu_settings> changes;
    for (int n = 0; n < burst; ++n)
        changes.push_back({n % 32 + 1, (n / 32) % 2 == 1, (n / 64) % 2 == 1, (n / 128) % 2 == 1});
    std::mutex guard;
    std::vector<std::size_t> written;
    {
        menu::settings_writer writer(places.settings,
                                     [&](const fs::path& file, const std::vector<menu::setting>& lines) {
                                         menu::write_settings(file, lines);
                                         std::size_t which = 0;
                                         while (which < changes.size() && changes[which].as_lines() != lines)
                                             ++which;
                                         const std::lock_guard<std::mutex> hold(guard);
                                         written.push_back(which);
                                     });
        for (std::size_t n = 0; n < changes.size(); ++n)
            writer.write({n + 1, changes[n]});
        std::uint64_t before = 0;
        for (const menu::settings_outcome& outcome : outcomes_through(writer, burst)) {
            EXPECT_GT(outcome.number, before);
            EXPECT_EQ(outcome.values, changes[outcome.number - 1]);
            EXPECT_FALSE(outcome.failure.has_value()) << outcome.failure.value_or("");
            before = outcome.number;
        }
        EXPECT_EQ(before, static_cast<std::uint64_t>(burst));
    }
    ASSERT_FALSE(written.empty());
    for (std::size_t i = 1; i < written.size(); ++i)
        EXPECT_GT(written[i], written[i - 1]) << "an older change written after a newer one";
    EXPECT_EQ(written.back(), changes.size() - 1);
    EXPECT_EQ(read(places.settings),
              "# mine\nname = ann\nview-distance = 8\nshading = false\nsmooth = true\nhud = true\n");
    struct stat st {};
    ASSERT_EQ(::stat(places.settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(places.settings.parent_path()), fs::directory_iterator()),
              1)
        << "something left beside the file";
}

// The menu's way: a change handed over once a frame (serve), and the game quitting right after; the
// writer, destroyed, writes it before it ends.
TEST_F(settings_writing, a_change_made_just_before_quitting_is_written) {
    menu::menu_model m(places, with_view(2));
    {
        menu::settings_writer writer(places.settings);
        m.go(menu::page::settings);
        m.change_settings({2, true, false, false});
        writer.serve(m);
        m.change_settings({3, true, false, true});
        writer.serve(m);
    }
    EXPECT_EQ(read(places.settings), "view-distance = 3\nshading = true\nsmooth = false\nhud = true\n");
    EXPECT_EQ(m.settings(), (menu::menu_settings{3, true, false, true}));
}

// A folder that cannot be made (a file is where it should be): the outcome says why, naming the file's
// folder, and the menu shows it with the settings as they were.
TEST_F(settings_writing, a_failed_write_comes_back_and_is_shown) {
    std::ofstream(folder / "config") << "a file where the folder should be";
    menu::menu_model m(places, with_view(2));
    menu::settings_writer writer(places.settings);
    m.go(menu::page::settings);
    m.change_settings(with_view(5));
    EXPECT_EQ(m.settings(), with_view(5)) << "a change shows at once";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m.message().empty() && std::chrono::steady_clock::now() < deadline) {
        writer.serve(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(m.message().find((folder / "config").string()), std::string::npos) << m.message();
    EXPECT_EQ(m.settings(), with_view(2));
    EXPECT_TRUE(fs::is_regular_file(folder / "config"));
}

} // namespace
