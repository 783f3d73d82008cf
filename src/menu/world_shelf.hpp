#pragma once
// The worlds a player keeps in the game's own folder ($XDG_DATA_HOME/zib/worlds): each is NAME.zib,
// listed newest first. A world's name becomes a file name, so a name is only ever letters, digits and a
// few marks, and never a path: no slash, no leading dot, nothing a shell or a file manager reads twice.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "saving/world_lock.hpp"

namespace menu {

// What a world file's name ends with.
inline constexpr std::string_view world_extension = ".zib";
// A name is shown on one line of the menu.
inline constexpr std::size_t max_world_name_bytes = 40;
// More than anyone keeps; a folder with more lists the newest of them, so a world just played is
// always among those listed.
inline constexpr std::size_t max_listed_worlds = 500;

// Why `name` cannot name a world, or none: 1 to 40 of the letters A-Z and a-z, the digits, the space,
// '-', '_' and '.', neither starting with a dot or a space nor ending with a space or a dot.
inline std::optional<std::string> world_name_problem(std::string_view name) {
    if (name.empty())
        return "a world needs a name";
    if (name.size() > max_world_name_bytes)
        return "a world's name is at most 40 characters";
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == ' ' || c == '-' || c == '_' || c == '.';
        if (!plain)
            return "a world's name is made of letters, digits, spaces and the marks - _ .";
    }
    if (name.front() == '.' || name.front() == ' ')
        return "a world's name starts with a letter, a digit, - or _";
    if (name.back() == ' ' || name.back() == '.')
        return "a world's name ends with a letter, a digit, - or _";
    return std::nullopt;
}

// The file of the world `name` in `folder`; `name` passed world_name_problem.
inline std::filesystem::path world_file_in(const std::filesystem::path& folder, std::string_view name) {
    return folder / (std::string(name) + std::string(world_extension));
}

struct listed_world {
    std::string name;
    std::filesystem::path file;
    std::filesystem::file_time_type changed;
};

// Whether `a` is listed before `b`.
inline bool newer_world(const listed_world& a, const listed_world& b) {
    return a.changed != b.changed ? a.changed > b.changed : a.name < b.name;
}

// The worlds in `folder`, newest first (the time the file was last written; the same time by name), at
// most max_listed_worlds of them: the regular files NAME.zib whose NAME a new world could have. Nothing
// when the folder is missing or cannot be read; a file that vanishes while listed is left out.
inline std::vector<listed_world> list_worlds(const std::filesystem::path& folder) {
    // A heap whose top is the oldest kept, dropped when one more comes in: never more than the bound
    // held, however many files the folder has.
    std::vector<listed_world> worlds;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return worlds;
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            break;
        const std::filesystem::path& file = entries->path();
        const std::string file_name = file.filename().string();
        if (file_name.size() <= world_extension.size() || !file_name.ends_with(world_extension))
            continue;
        const std::string name = file_name.substr(0, file_name.size() - world_extension.size());
        std::error_code unreadable;
        if (world_name_problem(name) || !entries->is_regular_file(unreadable) || unreadable)
            continue;
        const auto changed = entries->last_write_time(unreadable);
        if (unreadable)
            continue;
        worlds.push_back({name, file, changed});
        std::push_heap(worlds.begin(), worlds.end(), newer_world);
        if (worlds.size() > max_listed_worlds) {
            std::pop_heap(worlds.begin(), worlds.end(), newer_world);
            worlds.pop_back();
        }
    }
    std::sort_heap(worlds.begin(), worlds.end(), newer_world);
    return worlds;
}

// Deletes the world `name` from `folder`: its file and the files SQLite keeps beside it; not a world
// another game plays, which would lose it. Returns why not, or none.
inline std::optional<std::string> delete_world(const std::filesystem::path& folder, std::string_view name) {
    if (const auto problem = world_name_problem(name))
        return problem;
    const std::filesystem::path file = world_file_in(folder, name);
    if (world_save::held_elsewhere(file))
        return "the world " + std::string(name) + " is open in another game (or another program); it was not deleted";
    std::error_code error;
    if (!std::filesystem::remove(file, error) || error)
        return "cannot delete " + file.string() + ": " + (error ? error.message() : "it is not there");
    for (const char* beside : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored; // a world closed cleanly has none of them
        std::filesystem::remove(file.string() + beside, ignored);
    }
    return std::nullopt;
}

} // namespace menu
