#pragma once
// The disk work the menu's pages ask for (the worlds' list, a world deleted, the servers joined before)
// as values: an errand holds all it needs, copied, so that any thread can do it, and its answer holds
// all that came of it, so that only plain values cross back to the frame thread. Each is numbered by the
// menu, so that of several answers about the same list it shows only the newest asked for.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "menu/world_shelf.hpp"
#include "net/known_servers.hpp"

namespace menu {

// The worlds in `folder`, after deleting the world `doomed` from it if there is one.
struct list_worlds_errand {
    std::uint64_t number = 0;
    std::filesystem::path folder;
    std::optional<std::string> doomed;
};
struct read_pins_errand {
    std::uint64_t number = 0;
    std::filesystem::path file;
};
using disk_errand = std::variant<list_worlds_errand, read_pins_errand>;

struct worlds_listed {
    std::uint64_t number = 0;
    std::vector<listed_world> worlds;
    // The world asked to be deleted, and why it was not, if it was not.
    std::optional<std::string> doomed;
    std::optional<std::string> refusal;
};
struct pins_read {
    std::uint64_t number = 0;
    std::vector<std::string> pins;
    std::optional<std::string> failure;
};
using disk_answer = std::variant<worlds_listed, pins_read>;

namespace detail {

inline std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& known) {
        return known.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace detail

// Whether `earlier` need not be done once `later` is asked: both ask for the same list, and `earlier`
// deletes nothing (a deletion is always done).
inline bool makes_needless(const disk_errand& later, const disk_errand& earlier) {
    if (earlier.index() != later.index())
        return false;
    const auto* list = std::get_if<list_worlds_errand>(&earlier);
    return list == nullptr || !list->doomed;
}

// Does `errand` on the calling thread, waiting on the disk; never throws.
inline disk_answer carry_out(const disk_errand& errand) {
    if (const auto* pins = std::get_if<read_pins_errand>(&errand)) {
        pins_read answer{pins->number, {}, std::nullopt};
        try {
            answer.pins = net::known_servers(pins->file).servers();
        } catch (...) {
            answer.failure = detail::failure_text(std::current_exception());
        }
        return answer;
    }
    const auto& list = std::get<list_worlds_errand>(errand);
    worlds_listed answer{list.number, {}, list.doomed, std::nullopt};
    try {
        if (list.doomed)
            answer.refusal = delete_world(list.folder, *list.doomed);
    } catch (...) {
        answer.refusal = "cannot delete the world " + *list.doomed + ": " +
                         detail::failure_text(std::current_exception());
    }
    try {
        answer.worlds = list_worlds(list.folder);
    } catch (...) {
        // As a folder that cannot be read: nothing listed.
        answer.worlds.clear();
    }
    return answer;
}

} // namespace menu
