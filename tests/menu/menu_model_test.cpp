// What the menu's buttons ask for, and what its pages list, without a window.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "menu/menu_model.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

class model : public menu_folder {
protected:
    void keep_world(const std::string& name, std::chrono::seconds age) {
        fs::create_directories(places.worlds);
        std::ofstream(places.worlds / (name + ".zib")) << "x";
        fs::last_write_time(places.worlds / (name + ".zib"), fs::file_time_type::clock::now() - age);
    }
};

// Does the disk errands the model asked for at once and gives it their answers, as its worker would.
void answer_now(menu::menu_model& m) {
    for (const menu::disk_errand& errand : m.take_disk_errands())
        m.disk_answered(menu::carry_out(errand));
}

std::vector<std::string> names_of(const std::vector<menu::listed_world>& worlds) {
    std::vector<std::string> names;
    for (const menu::listed_world& world : worlds)
        names.push_back(world.name);
    return names;
}

TEST_F(model, opens_the_world_clicked_in_the_list_as_it_is_shown) {
    keep_world("older", std::chrono::hours(3));
    keep_world("newer", std::chrono::hours(1));
    menu::menu_model m(places, {});
    m.go(menu::page::worlds);
    answer_now(m);
    ASSERT_EQ(m.worlds().size(), 2u);
    const auto opened = std::get<menu::open_world>(m.open(1));
    EXPECT_EQ(opened.file, places.worlds / "older.zib");
    EXPECT_FALSE(opened.fresh);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(m.open(2)));
}

TEST_F(model, a_new_world_is_made_in_the_folder_with_its_land_and_seed) {
    const struct {
        const char* name;
        voxel_grid::land_kind land;
        const char* seed;
        bool made;
        std::optional<std::uint64_t> seed_made;
        const char* refusal;
    } cases[] = {
        {"Hills", voxel_grid::land_kind::natural, "123", true, 123, ""},
        {"Hills", voxel_grid::land_kind::natural, "", true, std::nullopt, ""},
        {"Flat", voxel_grid::land_kind::classic, "", true, std::nullopt, ""},
        {"Flat", voxel_grid::land_kind::classic, "5", false, std::nullopt, "the classic land has no seed"},
        {"Hills", voxel_grid::land_kind::natural, "-1", false, std::nullopt, "a seed is a whole number"},
        {"Hills", voxel_grid::land_kind::natural, "18446744073709551616", false, std::nullopt, "a seed is"},
        {"../escape", voxel_grid::land_kind::classic, "", false, std::nullopt, "letters, digits"},
        {"", voxel_grid::land_kind::classic, "", false, std::nullopt, "a world needs a name"},
        {"kept", voxel_grid::land_kind::classic, "", false, std::nullopt, "there is a world named kept already"},
    };
    keep_world("kept", std::chrono::hours(1));
    for (const auto& c : cases) {
        menu::menu_model m(places, {});
        m.go(menu::page::new_world);
        m.new_name = c.name;
        m.new_land = c.land;
        m.new_seed = c.seed;
        const menu::action chosen = m.make_world();
        const auto* made = std::get_if<menu::open_world>(&chosen);
        ASSERT_EQ(made != nullptr, c.made) << c.name << " " << c.seed << ": " << m.message();
        if (made) {
            EXPECT_EQ(made->file, places.worlds / (std::string(c.name) + ".zib"));
            EXPECT_TRUE(made->fresh);
            EXPECT_EQ(made->land, c.land);
            EXPECT_EQ(made->seed, c.seed_made);
            EXPECT_TRUE(m.message().empty());
        } else {
            EXPECT_NE(m.message().find(c.refusal), std::string::npos) << m.message();
        }
    }
    EXPECT_FALSE(fs::exists(folder / "escape.zib"));
    EXPECT_FALSE(fs::exists(folder / "data" / "escape.zib"));
}

TEST_F(model, deletes_only_after_the_question_is_answered_yes) {
    keep_world("doomed", std::chrono::hours(2));
    keep_world("spared", std::chrono::hours(1));
    menu::menu_model m(places, {});
    m.go(menu::page::worlds);
    answer_now(m);
    m.ask_delete(1);
    EXPECT_EQ(m.shown(), menu::page::delete_world);
    EXPECT_EQ(m.doomed(), "doomed");
    EXPECT_TRUE(fs::exists(places.worlds / "doomed.zib"));
    m.confirm_delete(false);
    answer_now(m);
    EXPECT_EQ(m.shown(), menu::page::worlds);
    EXPECT_EQ(m.worlds().size(), 2u);
    m.ask_delete(1);
    m.confirm_delete(true);
    EXPECT_TRUE(fs::exists(places.worlds / "doomed.zib")) << "deleted on the frame thread";
    answer_now(m);
    EXPECT_FALSE(fs::exists(places.worlds / "doomed.zib"));
    ASSERT_EQ(m.worlds().size(), 1u);
    EXPECT_EQ(m.worlds()[0].name, "spared");
}

// While a world chosen is being opened (off the frame thread), nothing else is opened, made, deleted
// or joined; once it has been, or was refused, they are again.
TEST_F(model, nothing_else_is_opened_made_deleted_or_joined_while_a_world_opens) {
    keep_world("one", std::chrono::hours(2));
    keep_world("two", std::chrono::hours(1));
    menu::menu_model m(places, {});
    m.go(menu::page::worlds);
    answer_now(m);
    m.address = "127.0.0.1:28601";
    m.name = "ann";
    const auto asked = [&m](const char* what) -> bool {
        if (std::string(what) == "open")
            return !std::holds_alternative<std::monostate>(m.open(1));
        if (std::string(what) == "make") {
            m.new_name = "three";
            return !std::holds_alternative<std::monostate>(m.make_world());
        }
        if (std::string(what) == "join") {
            m.password = "secret";
            return !std::holds_alternative<std::monostate>(m.join());
        }
        m.go(menu::page::worlds);
        m.ask_delete(1);
        return m.shown() == menu::page::delete_world;
    };
    for (const char* first : {"open", "make"}) {
        ASSERT_TRUE(asked(first)) << first;
        EXPECT_TRUE(m.opening()) << first;
        for (const char* then : {"open", "make", "join", "delete"})
            EXPECT_FALSE(asked(then)) << then << " while the world of " << first << " opens";
        m.world_opened();
        m.go(menu::page::worlds);
        EXPECT_TRUE(asked("delete")) << "after " << first;
        m.confirm_delete(false);
        m.take_disk_errands();
    }
}

// A list asked for twice, whose answers come in either order: only the newest asked for is shown, and
// until it comes the page shows what it showed before.
TEST_F(model, a_list_that_comes_late_or_out_of_order_never_replaces_a_newer_one) {
    for (const bool newest_first : {false, true}) {
        fs::remove_all(places.worlds);
        keep_world("first", std::chrono::hours(2));
        menu::menu_model m(places, {});
        m.go(menu::page::worlds);
        answer_now(m);
        ASSERT_EQ(names_of(m.worlds()), (std::vector<std::string>{"first"}));
        m.go(menu::page::title);
        m.go(menu::page::worlds);
        const auto older = m.take_disk_errands();
        ASSERT_EQ(older.size(), 1u);
        const menu::disk_answer older_answer = menu::carry_out(older[0]);
        keep_world("second", std::chrono::hours(1));
        m.go(menu::page::title);
        m.go(menu::page::worlds);
        const auto newer = m.take_disk_errands();
        ASSERT_EQ(newer.size(), 1u);
        const menu::disk_answer newer_answer = menu::carry_out(newer[0]);
        EXPECT_EQ(names_of(m.worlds()), (std::vector<std::string>{"first"})) << "the list before, while one comes";
        EXPECT_TRUE(m.worlds_coming());
        m.disk_answered(newest_first ? newer_answer : older_answer);
        m.disk_answered(newest_first ? older_answer : newer_answer);
        EXPECT_EQ(names_of(m.worlds()), (std::vector<std::string>{"second", "first"})) << newest_first;
        EXPECT_FALSE(m.worlds_coming());
        EXPECT_TRUE(m.message().empty());
    }
}

// Of lists asked for again before the worker took them, only the latest goes; a deletion always goes,
// and the lists before it are needless since it lists after deleting.
TEST_F(model, lists_not_yet_handed_out_are_asked_once_and_a_deletion_never_dropped) {
    keep_world("doomed", std::chrono::hours(2));
    menu::menu_model m(places, {});
    m.go(menu::page::worlds);
    answer_now(m);
    m.go(menu::page::title);
    m.go(menu::page::worlds);
    m.go(menu::page::join);
    m.go(menu::page::title);
    m.go(menu::page::join);
    m.go(menu::page::title);
    m.go(menu::page::worlds);
    m.ask_delete(0);
    m.confirm_delete(true);
    m.go(menu::page::title);
    m.go(menu::page::worlds);
    const auto errands = m.take_disk_errands();
    ASSERT_EQ(errands.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<menu::read_pins_errand>(errands[0]));
    EXPECT_EQ(std::get<menu::list_worlds_errand>(errands[1]).doomed, "doomed");
    EXPECT_EQ(std::get<menu::list_worlds_errand>(errands[2]).doomed, std::nullopt);
    EXPECT_TRUE(m.take_disk_errands().empty());
}

// While its deletion is on its way, a world still listed is neither opened nor asked about again; a
// refusal comes back in the words of delete_world and is shown on the list, which still has it.
TEST_F(model, a_deletion_on_its_way_holds_its_world_and_its_refusal_is_shown_in_its_words) {
    keep_world("busy", std::chrono::hours(2));
    keep_world("other", std::chrono::hours(1));
    const std::string refusal = "the world busy is open in another game (or another program); it was not deleted";
    const struct {
        const char* what;
        menu::page then;        // where the player is when the answer comes
        const char* said_first; // what is shown then, before the answer
        std::string message;
    } cases[] = {
        {"on the list", menu::page::worlds, "", refusal},
        {"after something else was said there", menu::page::worlds, "the world other was not opened", "the world other was not opened"},
        {"gone back to the title", menu::page::title, "", ""},
    };
    for (const auto& c : cases) {
        menu::menu_model m(places, {});
        m.go(menu::page::worlds);
        answer_now(m);
        ASSERT_EQ(names_of(m.worlds()), (std::vector<std::string>{"other", "busy"}));
        m.ask_delete(1);
        m.confirm_delete(true);
        const auto errands = m.take_disk_errands();
        ASSERT_EQ(errands.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(m.open(1))) << c.what;
        m.ask_delete(1);
        EXPECT_EQ(m.shown(), menu::page::worlds) << c.what;
        EXPECT_TRUE(std::holds_alternative<menu::open_world>(m.open(0))) << c.what;
        m.world_opened();
        if (c.then == menu::page::worlds && *c.said_first)
            m.show_failure(menu::page::worlds, c.said_first);
        else
            m.go(c.then);
        m.take_disk_errands();
        // As the worker answers for a world another game holds (world_shelf_test.cpp, disk_worker_test.cpp).
        const auto& asked = std::get<menu::list_worlds_errand>(errands[0]);
        ASSERT_EQ(asked.doomed, "busy");
        m.disk_answered(menu::worlds_listed{asked.number, m.worlds(), asked.doomed, refusal});
        EXPECT_EQ(m.message(), c.message) << c.what;
        m.go(menu::page::worlds);
        answer_now(m);
        EXPECT_EQ(names_of(m.worlds()), (std::vector<std::string>{"other", "busy"})) << c.what;
        EXPECT_TRUE(std::holds_alternative<menu::open_world>(m.open(1))) << c.what << ": held after its answer";
    }
}

// The servers joined before come after the join page opens; a file that cannot be read is said there,
// unless a refused join was said since, and leaves none listed.
TEST_F(model, servers_joined_before_that_cannot_be_read_are_said_unless_a_refusal_is_shown) {
    fs::create_directories(places.pins);
    for (const bool refused_first : {false, true}) {
        menu::menu_model m(places, {});
        // A refused join comes back to the join page, which asks for them again.
        if (refused_first)
            m.show_failure(menu::page::join, "the server refused: wrong password for ann");
        else
            m.go(menu::page::join);
        const auto errands = m.take_disk_errands();
        ASSERT_EQ(errands.size(), 1u);
        auto read = std::get<menu::pins_read>(menu::carry_out(errands[0]));
        ASSERT_TRUE(read.failure.has_value());
        const std::string failure = *read.failure;
        m.disk_answered(std::move(read));
        EXPECT_TRUE(m.pins().empty());
        EXPECT_EQ(m.message(), refused_first ? "the server refused: wrong password for ann" : failure);
    }
}

TEST_F(model, joins_with_the_fields_and_forgets_the_password) {
    menu::menu_model m(places, {});
    m.go(menu::page::join);
    m.address = "127.0.0.1:28601";
    m.password = "secret";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(m.join()));
    EXPECT_EQ(m.message(), "give the name to join as");
    EXPECT_TRUE(m.password.empty());
    m.name = "ann";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(m.join()));
    EXPECT_EQ(m.message(), "give the password of the name");
    m.password = "secret";
    const auto join = std::get<menu::join_server>(m.join());
    EXPECT_EQ(join.address, "127.0.0.1:28601");
    EXPECT_EQ(join.name, "ann");
    EXPECT_EQ(join.password, "secret");
    EXPECT_TRUE(m.password.empty());
    EXPECT_EQ(m.shown(), menu::page::joining);
    // A refusal comes back to the join page in the game's words.
    m.show_failure(menu::page::join, "the server refused: wrong password");
    EXPECT_EQ(m.shown(), menu::page::join);
    EXPECT_EQ(m.message(), "the server refused: wrong password");
    EXPECT_EQ(m.address, "127.0.0.1:28601");
}

TEST_F(model, lists_the_servers_pinned_to_pick_from) {
    fs::create_directories(places.pins.parent_path());
    const std::string key = "SHA256:" + std::string(64, 'a');
    std::ofstream(places.pins) << "# pins\nexample.org:28600 " << key << "\nbroken line\n127.0.0.1:28601 " << key
                               << "\nexample.org:28600 " << key << "\n";
    menu::menu_model m(places, {});
    m.go(menu::page::join);
    EXPECT_TRUE(m.pins().empty()) << "read on the frame thread";
    answer_now(m);
    EXPECT_EQ(m.pins(), (std::vector<std::string>{"example.org:28600", "127.0.0.1:28601"}));
    m.pick_pin(1);
    EXPECT_EQ(m.address, "127.0.0.1:28601");
    m.pick_pin(2);
    EXPECT_EQ(m.address, "127.0.0.1:28601");
}

// A change shows at once and is handed out to be written; of several made before one is handed out,
// only the latest goes, since it holds them all. (The writing itself: settings_writer_test.cpp.)
TEST_F(model, a_change_shows_at_once_and_only_the_latest_is_handed_out) {
    menu::menu_model m(places, {3, false, false, false});
    m.go(menu::page::settings);
    EXPECT_EQ(m.take_settings_change(), std::nullopt);
    m.change_settings({3, true, false, false});
    m.change_settings({3, true, false, true});
    m.change_settings({99, false, false, false});
    m.change_settings({0, false, false, false});
    EXPECT_EQ(m.settings(), (menu::menu_settings{3, true, false, true}));
    const auto handed = m.take_settings_change();
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->values, (menu::menu_settings{3, true, false, true}));
    EXPECT_EQ(m.take_settings_change(), std::nullopt);
    // The same settings again are no change.
    m.change_settings({3, true, false, true});
    EXPECT_EQ(m.take_settings_change(), std::nullopt);
    m.change_settings({4, true, false, true});
    const auto next = m.take_settings_change();
    ASSERT_TRUE(next.has_value());
    EXPECT_GT(next->number, handed->number);
    m.leave_settings();
    EXPECT_EQ(m.shown(), menu::page::title);
}

// What the settings shown become as the writer answers: a failure is said at once, and the settings go
// back to the ones last written only when no later change is on its way.
TEST_F(model, settings_that_cannot_be_written_go_back_to_the_last_kept_and_say_why) {
    using settings = menu::menu_settings;
    const settings started{2, false, false, false};
    const settings first{3, false, false, false};
    const settings second{4, false, false, false};
    const std::string refused = "cannot open /config/zib/settings.ini: Not a directory";
    const struct {
        const char* what;
        std::optional<std::string> first_failure;  // what came of the first change
        bool second_made;                          // a second change made before that came
        std::optional<std::string> second_failure; // what came of it
        settings shown;
        std::string message;
    } cases[] = {
        {"the one change written", std::nullopt, false, std::nullopt, first, ""},
        {"the one change refused", refused, false, std::nullopt, started, refused},
        {"the first refused, the second on its way", refused, true, std::nullopt, second, ""},
        {"both refused", refused, true, refused, started, refused},
        {"the first written, the second refused", std::nullopt, true, refused, first, refused},
    };
    for (const auto& c : cases) {
        menu::menu_model m(places, started);
        m.go(menu::page::settings);
        m.change_settings(first);
        const auto one = m.take_settings_change();
        ASSERT_TRUE(one.has_value());
        std::optional<menu::settings_change> two;
        if (c.second_made) {
            m.change_settings(second);
            two = m.take_settings_change();
            ASSERT_TRUE(two.has_value());
        }
        m.settings_written({one->number, one->values, c.first_failure});
        if (c.second_made) {
            EXPECT_EQ(m.settings(), second) << c.what << ": a later change on its way is still shown";
            m.settings_written({two->number, two->values, c.second_failure});
        }
        EXPECT_EQ(m.settings(), c.shown) << c.what;
        EXPECT_EQ(m.message(), c.message) << c.what;
    }
}

TEST_F(model, settings_opened_from_the_pause_menu_go_back_to_it) {
    menu::menu_model m(places, {});
    m.go(menu::page::paused);
    m.go(menu::page::settings);
    EXPECT_TRUE(m.settings_over_game());
    m.leave_settings();
    EXPECT_EQ(m.shown(), menu::page::paused);
}

} // namespace
