#pragma once
// What the menu shows and what each of its buttons does, without a window: the pages (the title, the
// worlds kept alone, a new world, a deletion to confirm, joining a server, the settings, the pause menu
// over a game), the fields typed into them, and the one thing a button asks of the game (an action).
// The pages drawn with ImGui (menu_pages.hpp) only bind these fields and call these functions, so
// every decision is here and tested without a display. Nothing here waits on a disk: a settings change
// is handed out to be written (take_settings_change) and the model told what came of it
// (settings_written); the worlds' list, a deletion and the servers joined before are handed out as
// errands (take_disk_errands) and shown when their answers come (disk_answered).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "menu/disk_errands.hpp"
#include "menu/settings_text.hpp"
#include "menu/world_shelf.hpp"
#include "world/land.hpp"
#include "world/land_choice.hpp"

namespace menu {

enum class page { title, worlds, new_world, delete_world, join, joining, settings, paused };

// Play alone in the world kept in `file`; a new one is made of `ground` (an existing one keeps its own).
struct open_world {
    std::filesystem::path file;
    bool fresh = false;
    voxel_grid::land_kind land = voxel_grid::land_kind::classic;
    std::optional<std::uint64_t> seed;
};
struct join_server {
    std::string address;
    std::string name;
    std::string password;
};
struct quit_game {};
struct resume_play {};
struct leave_play {};
using action = std::variant<std::monostate, open_world, join_server, quit_game, resume_play, leave_play>;

// The settings the menu changes, as the options of the same names have them.
struct menu_settings {
    int view_distance = 2;
    bool shading = false;
    bool smooth = false;
    bool hud = false;
    bool operator==(const menu_settings&) const = default;

    static constexpr int max_view_distance = 32;

    std::vector<setting> as_lines() const {
        const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
        return {{"view-distance", std::to_string(view_distance)},
                {"shading", flag(shading)},
                {"smooth", flag(smooth)},
                {"hud", flag(hud)}};
    }
};

// A change of the settings to be kept in the settings file: all of them, numbered in the order the menu
// made the changes, so that what comes back says which change it is about.
struct settings_change {
    std::uint64_t number = 0;
    menu_settings values;
};

// What came of writing a change: written, or why not (the file is then as it was).
struct settings_outcome {
    std::uint64_t number = 0;
    menu_settings values;
    std::optional<std::string> failure;
};

// Where the menu finds and keeps things.
struct menu_places {
    std::filesystem::path worlds;
    std::filesystem::path pins;
    std::filesystem::path settings;
};

class menu_model {
public:
    menu_model(menu_places places, menu_settings settings)
        : places_(std::move(places)), settings_(settings), kept_(settings) {}

    page shown() const { return shown_; }
    // The line under the page: why the last thing asked failed (the game's own words), else empty.
    const std::string& message() const { return message_; }
    const std::vector<listed_world>& worlds() const { return worlds_; }
    // Whether the newest worlds' list asked for is still to come (what is shown is an older one).
    bool worlds_coming() const { return listed_ != last_listing_; }
    const std::vector<std::string>& pins() const { return pins_; }
    const menu_settings& settings() const { return settings_; }
    // The world a deletion waits to be confirmed for.
    const std::string& doomed() const { return doomed_; }
    const menu_places& places() const { return places_; }
    // Whether the settings shown were opened from the pause menu, over a game.
    bool settings_over_game() const { return settings_from_ == page::paused; }

    // The fields typed into.
    std::string new_name;
    std::string new_seed;
    voxel_grid::land_kind new_land = voxel_grid::land_kind::classic;
    std::string address;
    std::string name;
    std::string password;

    // Shows `to` and asks afresh for what it lists, showing what it listed before until that comes; the
    // message goes.
    void go(page to) { show(to, std::nullopt); }

    // Back from the settings: to the page they were opened from.
    void leave_settings() { go(settings_from_); }

    // What failed, on the page the player goes back to: a refused join on the join page, a world that
    // could not be opened on the worlds' list.
    void show_failure(page on, std::string why) {
        go(on);
        message_ = std::move(why);
    }

    // Nothing for a world whose deletion is on its way, though it is still listed.
    action open(std::size_t index) {
        if (opening_ || index >= worlds_.size() || being_deleted(worlds_[index].name))
            return {};
        opening_ = true;
        return open_world{worlds_[index].file, false, voxel_grid::land_kind::classic, std::nullopt};
    }

    // A world asked for (open, make_world) is opened off the frame thread; until it is, or is refused,
    // nothing else is opened, made, deleted or joined, so no two things want the same file.
    bool opening() const { return opening_; }
    void world_opened() { opening_ = false; }

    // A new world from the fields, or none with the reason shown.
    action make_world() {
        if (opening_)
            return {};
        if (const auto problem = world_name_problem(new_name))
            return refuse(*problem);
        const std::filesystem::path file = world_file_in(places_.worlds, new_name);
        std::error_code error;
        if (std::filesystem::exists(file, error) || error)
            return refuse("there is a world named " + new_name + " already");
        std::optional<std::uint64_t> seed;
        if (!new_seed.empty()) {
            if (new_land == voxel_grid::land_kind::classic)
                return refuse("the classic land has no seed");
            if (const std::string problem = voxel_grid::seed_text_problem(new_seed); !problem.empty())
                return refuse(problem);
            seed = std::stoull(new_seed);
        }
        std::filesystem::create_directories(places_.worlds, error);
        if (error)
            return refuse("cannot create " + places_.worlds.string() + ": " + error.message());
        opening_ = true;
        return open_world{file, true, new_land, seed};
    }

    void ask_delete(std::size_t index) {
        if (opening_ || index >= worlds_.size() || being_deleted(worlds_[index].name))
            return;
        go(page::delete_world);
        doomed_ = worlds_[index].name;
    }

    // Back to the worlds' list; yes asks for the world to be deleted before it is listed again, and why
    // it was not comes with the list.
    void confirm_delete(bool yes) {
        std::string name = std::exchange(doomed_, {});
        if (!yes || name.empty()) {
            go(page::worlds);
            return;
        }
        deleting_.push_back(name);
        show(page::worlds, std::move(name));
    }

    // Joins with the fields; the password is forgotten here, whatever comes of it.
    action join() {
        std::string typed = std::exchange(password, {});
        if (opening_)
            return {};
        if (address.empty())
            return refuse("give the server's address, HOST or HOST:PORT");
        if (name.empty())
            return refuse("give the name to join as");
        if (typed.empty())
            return refuse("give the password of the name");
        shown_ = page::joining;
        message_.clear();
        return join_server{address, name, std::move(typed)};
    }

    void pick_pin(std::size_t index) {
        if (index < pins_.size())
            address = pins_[index];
    }

    // Shows `changed` at once and asks for it to be kept in the settings file (take_settings_change);
    // should that fail, the settings shown go back to the ones last kept and the message says why.
    void change_settings(const menu_settings& changed) {
        if (changed == settings_)
            return;
        if (changed.view_distance < 1 || changed.view_distance > menu_settings::max_view_distance)
            return;
        settings_ = changed;
        unsent_ = settings_change{++last_change_, changed};
    }

    // The latest change not handed out yet, if any. Only the latest: it holds every setting, and one
    // older written after it would undo it.
    std::optional<settings_change> take_settings_change() { return std::exchange(unsent_, std::nullopt); }

    // What came of a change handed out. A failure is said whenever it comes; the settings shown go back
    // only when no later change is on its way, which would replace them.
    void settings_written(const settings_outcome& outcome) {
        if (!outcome.failure) {
            kept_ = outcome.values;
            if (outcome.number == last_change_ && shown_ == page::settings)
                message_.clear();
            return;
        }
        message_ = *outcome.failure;
        if (outcome.number == last_change_)
            settings_ = kept_;
    }

    // The disk work asked for since the last call, oldest first, to be done off the frame thread in that
    // order. Of lists asked for again before they were handed out only the latest goes; a deletion always
    // goes.
    std::vector<disk_errand> take_disk_errands() { return std::exchange(errands_, {}); }

    // What came of an errand handed out, whenever it comes. A list is shown only when it is the newest
    // asked for, so one that comes late or out of order never replaces a newer one. A deletion's refusal
    // is said on the worlds' page, and a failure to read the servers joined before (then none are listed)
    // on the join page, unless something said since is shown there.
    void disk_answered(disk_answer answer) {
        if (auto* listed = std::get_if<worlds_listed>(&answer)) {
            if (listed->doomed) {
                const auto gone = std::find(deleting_.begin(), deleting_.end(), *listed->doomed);
                if (gone != deleting_.end())
                    deleting_.erase(gone);
            }
            if (listed->number == last_listing_) {
                worlds_ = std::move(listed->worlds);
                listed_ = last_listing_;
            }
            if (listed->refusal && shown_ == page::worlds)
                say_unless_said(*listed->refusal);
            return;
        }
        auto& read = std::get<pins_read>(answer);
        if (read.number != last_pins_)
            return;
        pins_ = std::move(read.pins);
        if (read.failure && shown_ == page::join)
            say_unless_said(*read.failure);
    }

private:
    menu_places places_;
    menu_settings settings_;
    // The settings last written, or those the game started with.
    menu_settings kept_;
    std::optional<settings_change> unsent_;
    std::uint64_t last_change_ = 0;
    page shown_ = page::title;
    page settings_from_ = page::title;
    std::string message_;
    std::vector<listed_world> worlds_;
    std::vector<std::string> pins_;
    std::string doomed_;
    // The worlds asked to be deleted whose answer has not come yet.
    std::vector<std::string> deleting_;
    bool opening_ = false;
    std::vector<disk_errand> errands_;
    // The numbers of the newest lists asked for, and of the worlds' list shown.
    std::uint64_t last_listing_ = 0;
    std::uint64_t listed_ = 0;
    std::uint64_t last_pins_ = 0;

    action refuse(std::string why) {
        message_ = std::move(why);
        return {};
    }

    void say_unless_said(const std::string& why) {
        if (message_.empty())
            message_ = why;
    }

    bool being_deleted(const std::string& name) const {
        return std::find(deleting_.begin(), deleting_.end(), name) != deleting_.end();
    }

    // Shows `to`; the worlds' page asks for its list, after deleting `doomed` if any.
    void show(page to, std::optional<std::string> doomed) {
        if (to == page::settings)
            settings_from_ = shown_ == page::paused ? page::paused : page::title;
        shown_ = to;
        message_.clear();
        if (to == page::worlds)
            ask(list_worlds_errand{++last_listing_, places_.worlds, std::move(doomed)});
        if (to == page::join)
            ask(read_pins_errand{++last_pins_, places_.pins});
        if (to == page::new_world) {
            new_name.clear();
            new_seed.clear();
            new_land = voxel_grid::land_kind::classic;
        }
    }

    // A list asked for again replaces the one still unsent, which nobody would see; a deletion stays.
    void ask(disk_errand errand) {
        std::erase_if(errands_, [&errand](const disk_errand& unsent) { return makes_needless(errand, unsent); });
        errands_.push_back(std::move(errand));
    }
};

} // namespace menu
