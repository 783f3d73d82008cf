#pragma once
// The server's accounts, kept in its world file's accounts table: read at start, and each claim added
// as one row by the world writer, synced before the claim is answered. A world whose table is still
// empty takes in, once, the accounts file that servers before the table kept beside it (world.zib gave
// world.zib.accounts), with every check that file ever had; the file is left as it was and not read
// again once the table holds an account. As the accounts file was, the world file (and its log) are made
// readable by their owner only: the hashes are worth guessing at.

#include <filesystem>
#include <string>

#include "net/accounts.hpp"
#include "server/server_log.hpp"
#include "server/world_authority.hpp"

namespace server {

// Throws net::file_error for an old accounts file that cannot be taken in (naming the file, the line
// and what is wrong) and for a hash of the table that cannot be used.
// The world file and its write-ahead log, which hold the hashes, readable and writable by their owner
// only. Throws net::file_error when that cannot be done.
inline void make_private(const std::filesystem::path& world_file) {
    namespace fs = std::filesystem;
    for (const fs::path& file : {world_file, fs::path(world_file.string() + "-wal")}) {
        std::error_code error;
        if (!fs::exists(file, error))
            continue;
        fs::permissions(file, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, error);
        if (error)
            throw net::file_error("The world file " + world_file.string() + " keeps the accounts, but " +
                                  file.string() + " cannot be made private to its owner: " + error.message());
    }
}

inline net::account_store kept_accounts(world_authority& world, const std::filesystem::path& world_file) {
    make_private(world_file);
    world_save::account_map kept = world.take_accounts();
    if (kept.empty()) {
        const std::filesystem::path old_file = net::accounts_path(world_file);
        if (auto old = net::read_accounts_file(old_file); old && !old->empty()) {
            if (const auto failure = world.add_accounts(*old))
                throw net::file_error("The accounts of " + old_file.string() +
                                      " could not be taken into the world file: " + *failure);
            log_line("server", "took the accounts of " + std::to_string(old->size()) + " names from " +
                                   old_file.string() + " into the world file, which keeps them from now on; " +
                                   old_file.string() + " is left as it was and no longer used");
            kept = std::move(*old);
        }
    }
    return net::account_store(
        std::move(kept), [&world](const world_save::account_map& claimed) { return world.add_accounts(claimed); },
        "the world file " + world_file.string());
}

} // namespace server
