#pragma once
// The settings file as the menu changes it: one `name = value` a line, as the game reads it. The menu
// sets a few names and leaves every other line as the player wrote it, comments included: a name's
// first line takes the new value, later lines of the same name go (the file would say two things), and
// a name the file lacks is added at the end. Written whole to a new file that then replaces the old, so
// a game killed meanwhile leaves the old one or the new one, never half of one.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "net/private_file.hpp"

namespace menu {

// Larger than any settings file a player writes; a larger file is refused rather than read, and the
// menu writes none larger, which it would refuse at its next change.
inline constexpr std::size_t max_settings_bytes = 64 * 1024;

using setting = std::pair<std::string, std::string>;

// The name a line sets, or empty for a comment, a blank line or a section.
inline std::string_view setting_name(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {};
    std::string_view name = line.substr(0, equals);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    if (name.empty() || name.front() == '#' || name.front() == ';' || name.front() == '[')
        return {};
    // CLI11 reads a setting with or without the option's dashes.
    while (!name.empty() && name.front() == '-')
        name.remove_prefix(1);
    return name;
}

// `text` with each of `values` set.
inline std::string with_settings(std::string_view text, const std::vector<setting>& values) {
    std::vector<bool> written(values.size(), false);
    std::string out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const std::string_view name = setting_name(line);
        bool replaced = false;
        for (std::size_t i = 0; i < values.size() && !name.empty(); ++i) {
            if (name != values[i].first)
                continue;
            if (!written[i])
                out += values[i].first + " = " + values[i].second + "\n";
            written[i] = true;
            replaced = true;
        }
        if (!replaced) {
            out += line;
            out += '\n';
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!written[i])
            out += values[i].first + " = " + values[i].second + "\n";
    return out;
}

// Sets `values` in the settings file `file`, creating it and its folder when missing. Throws
// net::file_error naming the file when it cannot be read or written, or would grow beyond the bound; the
// file is then as it was.
inline void write_settings(const std::filesystem::path& file, const std::vector<setting>& values) {
    if (file.empty())
        throw net::file_error("no settings file: neither XDG_CONFIG_HOME nor HOME is set");
    const std::string old = net::read_file_if_any(file, false, max_settings_bytes).value_or("");
    const std::string text = with_settings(old, values);
    if (text.size() > max_settings_bytes)
        throw net::file_error(file.string() + " would hold " + std::to_string(text.size()) +
                              " bytes, more than the " + std::to_string(max_settings_bytes) + " it can need");
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        throw net::file_error("cannot create " + file.parent_path().string() + ": " + error.message());
    net::write_private_file(file, text);
}

} // namespace menu
