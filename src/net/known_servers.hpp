#pragma once
// The servers a player has joined and the key each presented the first time, as ssh's known_hosts: trust
// on first use. The first connection to a server records the SHA-256 of its public key (identity.hpp);
// every later one must present the same key, or it is refused with the file and the line to remove
// should the key have changed on purpose. A line a player deletes is simply a server met anew.
//
// The file lives in the player's data folder; its path is made from values the caller reads from the
// environment (known_servers_path), so this layer reads no environment and tests use a folder of their
// own. Lines: "HOST:PORT SHA256:<64 hex digits>"; '#' starts a comment line.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "net/private_file.hpp"

namespace net {

// Pins for thousands of servers fit in far less.
inline constexpr std::size_t max_known_servers_bytes = 1 << 20;

// $XDG_DATA_HOME/zib/known_servers, or ~/.local/share/zib/known_servers when XDG_DATA_HOME is unset,
// empty or relative (the XDG rules ignore a relative one).
inline std::filesystem::path known_servers_path(std::string_view xdg_data_home, std::string_view home) {
    const std::filesystem::path xdg(xdg_data_home);
    const std::filesystem::path base =
        !xdg.empty() && xdg.is_absolute() ? xdg : std::filesystem::path(home) / ".local" / "share";
    return base / "zib" / "known_servers";
}

// A server whose key differs from its pin: perhaps someone in between, perhaps a new key. The message
// says both and names the line to remove.
struct pin_mismatch : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class known_servers {
public:
    enum class verdict { matches, unknown };

    explicit known_servers(std::filesystem::path file) : file(std::move(file)) {}

    const std::filesystem::path& path() const { return file; }

    // Whether `server` ("host:port") was pinned to `fingerprint`, or never met. Throws pin_mismatch for
    // another key, file_error for a file that cannot be read or holds a line of no pin (a pin lost to
    // a typo would let any key in unnoticed). The file is read at each check: another game may have
    // pinned a server meanwhile.
    verdict check(std::string_view server, std::string_view fingerprint) const {
        const std::string key = server_key(server);
        const auto text = read_file_if_any(file, false, max_known_servers_bytes);
        if (!text)
            return verdict::unknown;
        for (const auto& [number, line] : numbered_lines(*text)) {
            if (line.empty() || line.front() == '#')
                continue;
            const std::size_t space = line.find(' ');
            if (space == std::string_view::npos || !is_fingerprint(line.substr(space + 1)))
                throw file_error("line " + std::to_string(number) + " of " + file.string() +
                                 " is no \"HOST:PORT SHA256:<64 hex digits>\" pin; mend or remove it");
            if (line.substr(0, space) != key)
                continue;
            if (line.substr(space + 1) == fingerprint)
                return verdict::matches;
            throw pin_mismatch("the server " + key + " presents the key " + std::string(fingerprint) +
                               ", but line " + std::to_string(number) + " of " + file.string() + " pins " +
                               std::string(line.substr(space + 1)) +
                               " for it. Someone may be between you and the server. If its key was changed "
                               "on purpose, remove line " +
                               std::to_string(number) + " of " + file.string() + " and connect again.");
        }
        return verdict::unknown;
    }

    // Records the key of a server met for the first time, creating the folder and the file (0600).
    void pin(std::string_view server, std::string_view fingerprint) const {
        if (!is_fingerprint(fingerprint))
            throw std::invalid_argument("not a fingerprint: " + std::string(fingerprint));
        std::string text = read_file_if_any(file, false, max_known_servers_bytes).value_or("");
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += server_key(server) + " " + std::string(fingerprint) + "\n";
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error)
            throw file_error("cannot create " + file.parent_path().string() + ": " + error.message());
        write_private_file(file, text);
    }

    // The servers pinned, "host:port" as the file has them, in its order, each once; a line of no pin is
    // passed over here (check refuses it when that server is joined). Nothing when there is no file.
    std::vector<std::string> servers() const {
        std::vector<std::string> found;
        const auto text = read_file_if_any(file, false, max_known_servers_bytes);
        if (!text)
            return found;
        for (const auto& [number, line] : numbered_lines(*text)) {
            const std::size_t space = line.find(' ');
            if (line.empty() || line.front() == '#' || space == std::string_view::npos || space == 0 ||
                !is_fingerprint(line.substr(space + 1)))
                continue;
            std::string server(line.substr(0, space));
            if (std::find(found.begin(), found.end(), server) == found.end())
                found.push_back(std::move(server));
        }
        return found;
    }

    static bool is_fingerprint(std::string_view text) {
        if (text.size() != 7 + 64 || text.substr(0, 7) != "SHA256:")
            return false;
        for (const char c : text.substr(7))
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        return true;
    }

private:
    // Host names are case-blind; a space or line break would forge a line of its own.
    static std::string server_key(std::string_view server) {
        if (server.empty() || server.size() > 300)
            throw std::invalid_argument("not a server address");
        std::string key;
        for (const char c : server) {
            if (c <= ' ' || c > '~')
                throw std::invalid_argument("a server address with a space or control character");
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return key;
    }

    std::filesystem::path file;
};

} // namespace net
