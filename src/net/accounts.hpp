#pragma once
// The players' accounts of one server: a name is claimed by its first join with a password, and every
// later join must give the same password. Only Argon2id hashes are kept (libsodium's crypto_pwhash_str,
// salted, with its parameters inside the string), never a password, and nothing here logs one.
//
// The cost is libsodium's INTERACTIVE level (2 passes over 64 MiB, about a tenth of a second): a stolen
// file then costs an attacker that much per guess and per name, while the server, which hashes at every
// join, can take several joins at once without running out of memory or stalling for long. MODERATE
// (256 MiB, near a second) would let a handful of simultaneous joins exhaust a small server. A hash
// takes that long on purpose: the server calls join() off its network loop. A hash whose costs are
// beyond four times that, which would hold every login with it, is refused when it is taken in
// (argon2id_hash.hpp).
//
// The accounts are kept in the world file's accounts table (saving/world_file.hpp), one row per name,
// so a claim adds one row instead of rewriting the others; the store holds them in memory and hands
// each claim to a keeper that makes it durable before the claim is answered. Servers before the table
// kept them in a text file beside the world, one "NAME<TAB>HASH" line per account, mode 0600:
// read_accounts_file reads one of those, with every check it ever had, so it can be taken in once.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <sodium.h>

#include "net/argon2id_hash.hpp"
#include "net/private_file.hpp"
#include "net/protocol.hpp"
#include "saving/world_file.hpp"

namespace net {

using world_save::account_map;

// The most an old accounts file ever held: the servers that wrote one opened no bigger.
inline constexpr std::size_t max_accounts_file_bytes = 64 << 20;
inline constexpr std::size_t max_account_line_bytes = max_player_name_bytes + 1 + max_hash_bytes;
static_assert(max_hash_bytes == world_save::max_account_hash_bytes);

// The accounts file of servers before the accounts table: world.zib gave world.zib.accounts.
inline std::filesystem::path accounts_path(const std::filesystem::path& world_file) {
    return world_file.string() + ".accounts";
}

// The accounts in an old accounts file; none when there is no such file. Throws file_error for a file
// others may read, and for one with a line that is no account or whose hash could not be used (the
// message names the file, the line and what is wrong with it).
inline std::optional<account_map> read_accounts_file(const std::filesystem::path& file) {
    const auto text = read_file_if_any(file, true, max_accounts_file_bytes);
    if (!text)
        return std::nullopt;
    account_map hashes;
    // What is wrong with a line, said to follow "its line N", or nothing for an account not seen before.
    const auto line_problem = [&hashes](std::string_view line) -> std::optional<std::string> {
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
    };
    for (const auto& [number, line] : numbered_lines(*text)) {
        if (const auto problem = line_problem(line))
            throw file_error("The accounts file " + file.string() + " was not opened: its line " +
                             std::to_string(number) + " " + *problem + ". The file was left as it was.");
        if (hashes.size() >= world_save::max_kept_accounts)
            throw file_error("The accounts file " + file.string() + " holds more than " +
                             std::to_string(world_save::max_kept_accounts) +
                             " accounts, more than a world keeps. The file was left as it was.");
        const std::size_t tab = line.find('\t');
        hashes.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return hashes;
}

class account_store {
public:
    enum class outcome { claimed, verified, wrong_password };

    // Makes a claimed account durable, or says why it could not: it returns only once the account is
    // kept. Called on the store's own thread, which may wait for it.
    using keeper = std::function<std::optional<std::string>(const account_map&)>;

    // The accounts kept so far (`source` names where they came from, for a refusal) and where each claim
    // goes. Throws file_error naming the account whose hash could not be used.
    account_store(account_map kept, keeper keep, std::string_view source)
        : hashes(std::move(kept)), keep(std::move(keep)) {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot start");
        for (const auto& [name, hash] : hashes)
            if (const auto problem = argon2id_hash_problem(hash))
                throw file_error("The accounts of " + std::string(source) + " were not taken: the account of " +
                                 name + " holds " + *problem + ". The file was left as it was.");
    }

    bool contains(const std::string& name) const { return hashes.count(name) != 0; }
    std::size_t size() const { return hashes.size(); }

    // A name never seen is claimed with this password, and kept before the answer; a known name is
    // verified. Throws std::invalid_argument for a name or password no login carries, and
    // std::runtime_error when the claim could not be kept (the name stays unclaimed).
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
        // Unkept, the claim would vanish at the next start and the name be open to anyone.
        if (const auto failure = keep(account_map{{name, hash}}))
            throw std::runtime_error(*failure);
        hashes.emplace(name, hash);
        return outcome::claimed;
    }

private:
    account_map hashes;
    keeper keep;
};

} // namespace net
