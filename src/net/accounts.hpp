#pragma once
// The players' accounts of one server: a name is claimed by its first join with a password, and every
// later join must give the same password. Only Argon2id hashes are kept (libsodium's crypto_pwhash_str,
// salted, with its parameters inside the string), never a password, and nothing here logs one.
//
// The cost is libsodium's INTERACTIVE level (2 passes over 64 MiB, about a tenth of a second): a stolen
// file then costs an attacker that much per guess and per name, while the server, which hashes at every
// join, can take several joins at once without running out of memory or stalling for long. MODERATE
// (256 MiB, near a second) would let a handful of simultaneous joins exhaust a small server. A hash
// takes that long on purpose: the server calls join() off its network loop. A file's hash whose costs
// are beyond four times that, which would hold every login with it, is refused (argon2id_hash.hpp).
//
// The store is a small text file beside the world, one "NAME<TAB>HASH" line per account, written whole
// and atomically (private_file.hpp) with mode 0600: names are printable ASCII without tabs, hashes are
// printable ASCII, so a line needs no escaping. Not for several threads at once: one owner calls it.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sodium.h>

#include "net/argon2id_hash.hpp"
#include "net/private_file.hpp"
#include "net/protocol.hpp"

namespace net {

inline constexpr std::size_t max_accounts_file_bytes = 64 << 20;
inline constexpr std::size_t max_account_line_bytes = max_player_name_bytes + 1 + max_hash_bytes;

// The accounts beside the world file: world.zib gives world.zib.accounts.
inline std::filesystem::path accounts_path(const std::filesystem::path& world_file) {
    return world_file.string() + ".accounts";
}

class account_store {
public:
    enum class outcome { claimed, verified, wrong_password };

    // Reads the store at `file`, or starts an empty one that is written at the first claim. Throws
    // file_error for a file others may read, and for one with a line that is no account or whose hash
    // could not be used (the message names the file, the line and what is wrong with it).
    explicit account_store(std::filesystem::path file) : file(std::move(file)) {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot start");
        const auto text = read_file_if_any(this->file, true, max_accounts_file_bytes);
        if (!text)
            return;
        for (const auto& [number, line] : numbered_lines(*text)) {
            if (const auto problem = line_problem(line))
                throw file_error("The accounts file " + this->file.string() + " was not opened: its line " +
                                 std::to_string(number) + " " + *problem + ". The file was left as it was.");
            const std::size_t tab = line.find('\t');
            hashes.emplace(line.substr(0, tab), line.substr(tab + 1));
        }
    }

    bool contains(const std::string& name) const { return hashes.count(name) != 0; }
    std::size_t size() const { return hashes.size(); }

    // A name never seen is claimed with this password, and the store written before the answer; a
    // known name is verified. Throws std::invalid_argument for a name or password no login carries.
    outcome join(const std::string& name, const std::string& password) {
        if (!is_player_name(name) || password.empty() || password.size() > max_password_bytes)
            throw std::invalid_argument("a name or password no login carries");
        if (const auto found = hashes.find(name); found != hashes.end())
            return crypto_pwhash_str_verify(found->second.c_str(), password.data(), password.size()) == 0
                       ? outcome::verified
                       : outcome::wrong_password;
        char hash[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            throw std::runtime_error("not enough memory to hash a password");
        hashes.emplace(name, hash);
        try {
            save();
        } catch (...) {
            // Unsaved, the claim would vanish at the next start and the name be open to anyone.
            hashes.erase(name);
            throw;
        }
        return outcome::claimed;
    }

private:
    // What is wrong with a line, said to follow "its line N", or nothing for an account not seen before.
    std::optional<std::string> line_problem(std::string_view line) const {
        if (line.size() > max_account_line_bytes)
            return "is longer than any account's (" + std::to_string(max_account_line_bytes) + " bytes)";
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return std::string("is no account: it has no tab between a name and a hash");
        const std::string_view name = line.substr(0, tab);
        if (!is_player_name(name))
            return std::string("starts with no player's name (1 to 32 printable ASCII characters, no space "
                               "at either end)");
        if (hashes.count(name) != 0)
            return "names " + std::string(name) + " again";
        if (const auto problem = argon2id_hash_problem(line.substr(tab + 1)))
            return "holds " + *problem;
        return std::nullopt;
    }

    void save() const {
        std::string text;
        for (const auto& [name, hash] : hashes)
            text += name + "\t" + hash + "\n";
        write_private_file(file, text);
    }

    std::filesystem::path file;
    std::map<std::string, std::string, std::less<>> hashes;
};

} // namespace net
