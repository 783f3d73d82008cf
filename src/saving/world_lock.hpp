#pragma once
// Whether another game (or another program) has a world file open, asked before the file is deleted:
// a game keeps its world's lock for as long as it plays (world_file), so the lock that cannot be taken
// at once is the answer. Only the lock is tried; nothing is read or written.

#include <filesystem>

#include <sqlite3.h>

#include "saving/sqlite_handle.hpp"

namespace world_save {

// True when the lock of `file` is held elsewhere; false when it was free (and given back again) or the
// file cannot be opened as a database at all, which holds nothing to lose to another game.
inline bool held_elsewhere(const std::filesystem::path& file) {
    try {
        const sqlite_connection db = open_connection(file.string(), SQLITE_OPEN_READWRITE);
        sqlite3_busy_timeout(db.get(), 0);
        exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; ROLLBACK");
        return false;
    } catch (const sqlite_failure& failure) {
        return failure.code == SQLITE_BUSY || failure.code == SQLITE_LOCKED;
    }
}

} // namespace world_save
