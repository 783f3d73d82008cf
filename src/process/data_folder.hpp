#pragma once
// Where the game reads its data files. Every place holds the same tree (resource/texture/...), so one
// relative path names a file everywhere: the working directory first, as the game always read it, so a
// run from the repository root uses the files beside the code; then the data folder the build installs
// to; then the executable's own folder and its ../share/zib, so an unpacked copy or an install prefix
// moved as a whole still starts.

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The build sets both for the game (CMakeLists.txt); other programs look only in the working directory
// and beside the executable.
#ifndef ZIB_DATA_DIR
#define ZIB_DATA_DIR ""
#endif
#ifndef ZIB_DATA_DIR_FROM_BIN
#define ZIB_DATA_DIR_FROM_BIN ""
#endif

// Relative to each place. A place counts when it holds this folder.
inline const std::filesystem::path texture_folder = "resource/texture";

// A place the data may be in.
struct data_place {
    // Data paths are joined to it. Empty for the working directory, so its files keep the relative
    // names the game has always reported.
    std::filesystem::path folder;
    // How messages name the place: absolute.
    std::string shown;
};

// The place every data file is read from. One place for all files, so two installs' sets never mix, and
// a broken file in the chosen place is reported rather than silently replaced.
struct data_folder {
    std::filesystem::path folder;
    // When no place holds the data: "Looked in: ..." with every place in order, for the error of the
    // first file that then fails; empty otherwise.
    std::string looked_in;

    std::string texture(const std::string& name) const { return (folder / texture_folder / name).string(); }
};

// The first place whose texture folder `is_folder` confirms. When there is none, the working directory,
// so the first file fails with the message the game has always given, followed by where it looked.
template <std::predicate<const std::filesystem::path&> IsFolder>
data_folder find_data_folder(const std::vector<data_place>& places, IsFolder&& is_folder) {
    for (const data_place& place : places)
        if (is_folder(place.folder / texture_folder))
            return {place.folder, ""};
    std::string looked_in = "Looked in:";
    for (std::size_t i = 0; i < places.size(); ++i)
        looked_in += (i == 0 ? " " : ", ") + places[i].shown;
    return {{}, looked_in};
}

// The real places in order: the working directory, `installed` (absolute; none when empty), the
// executable's folder and that folder joined with `installed_from_bin` (none when empty). A place
// already listed is not repeated, as when the game runs from its own folder.
inline std::vector<data_place> data_places(const std::filesystem::path& installed,
                                           const std::filesystem::path& installed_from_bin) {
    std::vector<data_place> places;
    std::error_code no_cwd;
    const std::filesystem::path cwd = std::filesystem::current_path(no_cwd);
    places.push_back({{}, no_cwd ? std::string("the working directory") : cwd.string()});

    auto add = [&places](const std::filesystem::path& folder) {
        for (const data_place& place : places)
            if (place.shown == folder.string())
                return;
        places.push_back({folder, folder.string()});
    };
    if (!installed.empty())
        add(installed);
    // The kernel gives the executable's resolved path, so ".." below is lexically safe.
    std::error_code no_exe;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", no_exe);
    if (!no_exe) {
        add(exe.parent_path());
        if (!installed_from_bin.empty())
            add((exe.parent_path() / installed_from_bin).lexically_normal());
    }
    return places;
}

// The folder the game's data is read from.
inline data_folder locate_data_folder() {
    return find_data_folder(data_places(ZIB_DATA_DIR, ZIB_DATA_DIR_FROM_BIN),
                            [](const std::filesystem::path& p) {
                                std::error_code unreadable; // a place that cannot be examined does not count
                                return std::filesystem::is_directory(p, unreadable);
                            });
}
