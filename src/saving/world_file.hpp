#pragma once
// A world file: the SQLite database keeping the chunks the player changed and the player, owned by one
// running game at a time. Opening checks all of it and refuses a file that fails any check, untouched.
// A server, whose world may outgrow its memory, opens it on demand instead: the chunks stay on disk and
// are read one box or one chunk at a time.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "saving/chunk_blob.hpp"
#include "coord.hpp"
#include "saving/sqlite_handle.hpp"
#include "voxel_grid.hpp"
#include "world/land_choice.hpp"

namespace world_save {

inline constexpr std::int32_t world_application_id = 0x5A494233; // "ZIB3"
inline constexpr std::int64_t world_format_version = 4;
// Version 1 had no places table, version 2 no accounts table; a file of either opens and gains what it
// lacks (and version 3) once checked. Versions 1 to 3 did not record a land: every world was the classic
// land, and such a file is read as that, with nothing written for it (a version 3 file stays one, which
// an older game still opens).
inline constexpr std::int64_t oldest_world_format_version = 1;
inline constexpr std::int64_t first_land_format_version = 4;
// The terrain generator's version, which a world records, lives beside the generator.
using voxel_grid::terrain_generator_version;
// Reading a file costs time and memory in proportion to its size; no world the game writes comes near.
inline constexpr std::int64_t max_world_file_bytes = std::int64_t{1} << 30;
// Chunk coordinates whose cells all have int coordinates: exactly the chunks the game can reach.
inline constexpr std::int64_t min_chunk_coordinate = std::numeric_limits<int>::min() / voxel_grid::chunk_size;
inline constexpr std::int64_t max_chunk_coordinate = std::numeric_limits<int>::max() / voxel_grid::chunk_size;
// Beyond this the int cell coordinates the game derives from a position would overflow.
inline constexpr double max_player_coordinate = 1 << 30;
// A server's players' kept places, at most: far more names than any server's accounts file holds in
// practice, and a bound on the memory a hostile file can make a server take at start (about 100 MB).
inline constexpr std::size_t max_kept_places = 1'000'000;
// A server's accounts, at most: as many as places, since only a name with an account gets a place. A
// server holds them all in memory (about 200 bytes each) and refuses a claim past this, so the table
// never holds more than a server opens.
inline constexpr std::size_t max_kept_accounts = max_kept_places;
// The longest password hash an account keeps: libsodium's crypto_pwhash_STRBYTES less its terminating
// zero. The hash's form and costs are checked where it is used (net/argon2id_hash.hpp); a file is
// refused here only for what no hash can be.
inline constexpr std::size_t max_account_hash_bytes = 127;
// Well below the second within which a second game must be told that the world is taken.
inline constexpr int lock_wait_ms = 250;

// A world file that cannot be opened or written. The message names the file, says what is wrong and
// what became of the file.
struct world_file_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct player_state {
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::vec3 view{0.0f, 0.0f, -1.0f};
    voxel_grid::cube_template chosen;

    bool operator==(const player_state&) const = default;
};

// What a file may hold for the player: finite numbers the game can use, a view direction of about unit
// length, and a cube name of letters, digits, `_` and `-`.
inline bool is_storable(const player_state& player) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(player.position[i]) || std::abs(player.position[i]) > max_player_coordinate)
            return false;
        if (!std::isfinite(player.view[i]) || std::abs(player.view[i]) > 2.0f)
            return false;
    }
    const float length = glm::length(player.view);
    return length >= 0.5f && length <= 2.0f && is_storable_name(player.chosen.textureName);
}

// A player's name: 1 to 32 printable ASCII characters, no space at either end (two names that look
// the same would let one player pass for another). The protocol's names and the world's places share it.
inline constexpr std::size_t max_player_name_bytes = 32;
inline bool is_player_name(std::string_view name) {
    if (name.empty() || name.size() > max_player_name_bytes || name.front() == ' ' || name.back() == ' ')
        return false;
    for (const char c : name)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Where a server's player is kept: finite, and within the bound of the player's position.
inline bool is_storable_place(const glm::vec3& position) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(position[i]) || std::abs(position[i]) > max_player_coordinate)
            return false;
    return true;
}

// What an account's hash may be in a file: 1 to 127 bytes of printable ASCII without spaces.
inline bool is_storable_hash(std::string_view hash) {
    if (hash.empty() || hash.size() > max_account_hash_bytes)
        return false;
    for (const char c : hash)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

inline bool is_storable(const voxel_grid::chunk_coord& coord) {
    for (const std::int64_t v : {coord.x, coord.y, coord.z})
        if (v < min_chunk_coordinate || v > max_chunk_coordinate)
            return false;
    return true;
}

// Chunk blobs by chunk coordinate.
using chunk_blob_map = std::map<voxel_grid::chunk_coord, std::vector<std::uint8_t>>;
// A server's players' kept places (their feet), by name.
using place_map = std::map<std::string, glm::vec3, std::less<>>;
// A server's accounts: each claimed name's password hash (never a password).
using account_map = std::map<std::string, std::string, std::less<>>;

// Changes to write in one transaction.
struct world_batch {
    chunk_blob_map chunks;
    std::optional<player_state> player;
    place_map places;

    bool empty() const { return chunks.empty() && !player && places.empty(); }

    // Lays `newer` over this batch: its chunks, places and player replace the ones here.
    void take_newer(world_batch&& newer) {
        for (auto& [coord, blob] : newer.chunks)
            chunks.insert_or_assign(coord, std::move(blob));
        for (auto& [name, place] : newer.places)
            places.insert_or_assign(name, place);
        if (newer.player)
            player = std::move(newer.player);
    }
};

// What a file held when it was opened, every part of it checked.
struct world_contents {
    std::optional<player_state> player;
    chunk_blob_map chunks;
    place_map places;
    account_map accounts;
    // What the chunks of a world saved before kinds had numbers held that is no kind now, and what it is
    // taken as (decode_chunk_blob), a line per kind and chunk: junk a hostile client got stored.
    std::vector<std::string> mended;
    // The land its unchanged chunks are generated in.
    voxel_grid::land ground;
};

class world_file {
public:
    // everything: the chunks are read and checked at open, and handed over by take_contents.
    // on_demand: only the header, the tables and the player are checked at open, in a time that does not
    // grow with the chunks (not even SQLite's integrity check, which reads every page); a chunk is read
    // and checked when asked for, and a damaged one is reported then.
    enum class reading { everything, on_demand };

    // SQLite's page cache for on-demand reads, in KiB: what a server keeps of the file beside its grid.
    static constexpr int on_demand_cache_kib = 8 * 1024;

    // Opens `path`, creating it (and nothing else) when it is missing, takes it for this game alone and
    // reads all it holds. Throws world_file_error, and leaves the file as it was, when the file or its
    // folder is missing, read-only or not a file; it is not a world of this format (not SQLite, another
    // program's, a newer version, another terrain generator); anything in it is damaged or out of
    // bounds; it is another land than the one `choice` insists on; or another game has it open. A new
    // world is made of choice.fresh.
    explicit world_file(const std::filesystem::path& path, reading mode = reading::everything,
                        const voxel_grid::land_choice& choice = {})
        : name_(path.string()), mode_(mode), choice_(choice) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path file = fs::absolute(path, error);
        if (error)
            throw refusal("its path cannot be made absolute: " + error.message());
        const fs::path folder = file.parent_path();
        const fs::file_status folder_status = fs::status(folder, error);
        if (!fs::exists(folder_status))
            throw refusal("its folder " + folder.string() + " does not exist");
        if (!fs::is_directory(folder_status))
            throw refusal(folder.string() + " is not a folder");
        const fs::file_status file_status = fs::status(file, error);
        existed_ = fs::exists(file_status);
        const bool existed = existed_;
        if (existed && fs::is_directory(file_status))
            throw refusal("it is a folder");
        if (existed && !fs::is_regular_file(file_status))
            throw refusal("it is not a regular file");
        if (existed && !writable(file, W_OK))
            throw refusal("it is read-only");
        // The write-ahead log is created beside the file.
        if (!writable(folder, W_OK | X_OK))
            throw refusal("its folder " + folder.string() + " is read-only");

        const std::vector<fs::path> companions{fs::path(file.string() + "-wal"),
                                               fs::path(file.string() + "-shm"),
                                               fs::path(file.string() + "-journal")};
        std::vector<bool> companion_existed;
        for (const fs::path& companion : companions)
            companion_existed.push_back(fs::exists(companion, error));
        // Only what this open created goes, and while the connection still holds the file: once it lets
        // go, another game may make files of its own there. After a lock failure nothing goes, as the
        // files are another game's. A log left by a game that was killed stays for the next open to
        // take in.
        const auto tidy = [&](bool blocked) {
            statements_ = {};
            if (!blocked) {
                if (!existed)
                    fs::remove(file, error);
                for (std::size_t i = 0; i < companions.size(); ++i)
                    if (!companion_existed[i])
                        fs::remove(companions[i], error);
            }
            db_.reset();
        };
        try {
            open(file.string(), existed, existed && fs::file_size(file, error) == 0);
        } catch (const sqlite_failure& failure) {
            tidy(failure.code == SQLITE_BUSY || failure.code == SQLITE_LOCKED);
            throw refusal(reason_for(failure));
        } catch (...) {
            tidy(false);
            throw;
        }
    }

    // The player and chunks the file held at open; a second call returns nothing. Opened on demand, the
    // chunks are left out.
    world_contents take_contents() {
        contents_.ground = land_;
        return std::exchange(contents_, {});
    }

    // The stored chunks in the box from `low` to `high`, bounds inclusive, in coordinate order: one walk
    // of the table's key per row of the box. Throws world_file_error.
    std::vector<voxel_grid::chunk_coord> stored_chunks_in(const voxel_grid::chunk_coord& low,
                                                          const voxel_grid::chunk_coord& high) {
        std::vector<voxel_grid::chunk_coord> found;
        if (high.x < low.x || high.y < low.y || high.z < low.z)
            return found;
        sqlite3_stmt* const query = statements_.chunks_in_box.get();
        const int bounds[] = {low.x, high.x, low.y, high.y, low.z, high.z};
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_int(query, 1 + i, bounds[i]);
        try {
            const reset_after done{query};
            while (step(query))
                found.emplace_back(sqlite3_column_int(query, 0), sqlite3_column_int(query, 1),
                                   sqlite3_column_int(query, 2));
        } catch (const sqlite_failure& failure) {
            throw unreadable(failure.what());
        }
        return found;
    }

    // The chunk's stored blob, checked to decode; none when the file keeps no copy. Throws
    // world_file_error when the copy is damaged.
    std::optional<std::vector<std::uint8_t>> stored_chunk(const voxel_grid::chunk_coord& coord) {
        sqlite3_stmt* const query = statements_.find_chunk.get();
        sqlite3_bind_int(query, 1, coord.x);
        sqlite3_bind_int(query, 2, coord.y);
        sqlite3_bind_int(query, 3, coord.z);
        std::optional<std::vector<std::uint8_t>> blob;
        std::optional<std::string> problem;
        try {
            const reset_after done{query};
            if (step(query)) {
                problem = blob_problem(query, 3);
                if (!problem)
                    blob = blob_of(query, 3);
            }
        } catch (const sqlite_failure& failure) {
            throw unreadable(failure.what());
        }
        if (problem)
            throw unreadable(chunk_name(coord) + " is damaged: " + *problem);
        return blob;
    }

    // Every stored chunk's coordinate, in coordinate order: one walk of the table's key, for a server
    // that keeps them in memory so that finding which chunks are stored never waits on the disk. Throws
    // world_file_error, for a file holding more than `at_most` chunks too.
    std::vector<voxel_grid::chunk_coord> stored_chunk_coords(std::size_t at_most) {
        std::vector<voxel_grid::chunk_coord> found;
        try {
            const sqlite_statement query = prepare(db_.get(), "SELECT x, y, z FROM chunks ORDER BY x, y, z");
            while (step(query.get())) {
                if (found.size() == at_most)
                    throw unreadable("it holds more than " + std::to_string(at_most) + " chunks, a server's limit");
                found.emplace_back(sqlite3_column_int(query.get(), 0), sqlite3_column_int(query.get(), 1),
                                   sqlite3_column_int(query.get(), 2));
            }
        } catch (const sqlite_failure& failure) {
            throw unreadable(failure.what());
        }
        return found;
    }

    // Writes the batch in one transaction: all of it or, on failure, none. Throws world_file_error.
    void write(const world_batch& batch) {
        sqlite3* const db = db_.get();
        try {
            if (batch.player && !is_storable(*batch.player))
                throw sqlite_failure(SQLITE_MISUSE, "the player's state is not one a world can keep");
            for (const auto& [name, place] : batch.places)
                if (!is_player_name(name) || !is_storable_place(place))
                    throw sqlite_failure(SQLITE_MISUSE, "a place is not one a world can keep");
            exec(db, "BEGIN IMMEDIATE");
            for (const auto& [coord, blob] : batch.chunks) {
                sqlite3_stmt* const put = statements_.put_chunk.get();
                sqlite3_bind_int(put, 1, coord.x);
                sqlite3_bind_int(put, 2, coord.y);
                sqlite3_bind_int(put, 3, coord.z);
                sqlite3_bind_blob64(put, 4, blob.data(), blob.size(), SQLITE_STATIC);
                run_once(put);
            }
            if (batch.player) {
                const player_state& player = *batch.player;
                sqlite3_stmt* const put = statements_.put_player.get();
                for (int i = 0; i < 3; ++i) {
                    sqlite3_bind_double(put, 1 + i, player.position[i]);
                    sqlite3_bind_double(put, 4 + i, player.view[i]);
                }
                sqlite3_bind_text(put, 7, player.chosen.textureName.c_str(),
                                  static_cast<int>(player.chosen.textureName.size()), SQLITE_STATIC);
                sqlite3_bind_int(put, 8, player.chosen.is_passable ? 1 : 0);
                run_once(put);
            }
            for (const auto& [name, place] : batch.places) {
                sqlite3_stmt* const put = statements_.put_place.get();
                sqlite3_bind_text(put, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
                for (int i = 0; i < 3; ++i)
                    sqlite3_bind_double(put, 2 + i, place[i]);
                run_once(put);
            }
            exec(db, "COMMIT");
        } catch (const sqlite_failure& failure) {
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw world_file_error("The world file " + name_ + " could not be saved: " + failure.what() +
                                   ". The changes stay in the game, and saving them is tried again.");
        }
    }

    // Adds these accounts in one transaction of their own, synced to the disk before it returns (as
    // FULL as SQLite goes: a claim answered must outlast even a power cut), or none of them. A name the
    // table already holds fails the whole transaction: a name is claimed once. Throws world_file_error.
    void add_accounts(const account_map& accounts) {
        sqlite3* const db = db_.get();
        try {
            for (const auto& [name, hash] : accounts)
                if (!is_player_name(name) || !is_storable_hash(hash))
                    throw sqlite_failure(SQLITE_MISUSE, "an account is not one a world can keep");
            exec(db, "PRAGMA synchronous=FULL; BEGIN IMMEDIATE");
            for (const auto& [name, hash] : accounts) {
                sqlite3_stmt* const put = statements_.put_account.get();
                sqlite3_bind_text(put, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
                sqlite3_bind_text(put, 2, hash.c_str(), static_cast<int>(hash.size()), SQLITE_STATIC);
                run_once(put);
            }
            exec(db, "COMMIT; PRAGMA synchronous=NORMAL");
        } catch (const sqlite_failure& failure) {
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
            throw world_file_error("The world file " + name_ + " could not keep an account: " + failure.what() +
                                   ".");
        }
    }

    const std::string& name() const { return name_; }

    // The land of the world, as the file records it (or was made with).
    const voxel_grid::land& land() const { return land_; }

private:
    static constexpr const char* meta_table =
        "CREATE TABLE meta(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID, STRICT";
    static constexpr const char* player_table =
        "CREATE TABLE player(id INTEGER NOT NULL PRIMARY KEY CHECK (id = 0), x REAL NOT NULL, y REAL NOT "
        "NULL, z REAL NOT NULL, view_x REAL NOT NULL, view_y REAL NOT NULL, view_z REAL NOT NULL, cube TEXT "
        "NOT NULL, cube_passable INTEGER NOT NULL CHECK (cube_passable IN (0, 1))) STRICT";
    static constexpr const char* chunks_table =
        "CREATE TABLE chunks(x INTEGER NOT NULL, y INTEGER NOT NULL, z INTEGER NOT NULL, cells BLOB NOT "
        "NULL, PRIMARY KEY (x, y, z)) WITHOUT ROWID, STRICT";
    static constexpr const char* places_table =
        "CREATE TABLE places(name TEXT NOT NULL PRIMARY KEY, x REAL NOT NULL, y REAL NOT NULL, z REAL NOT "
        "NULL) WITHOUT ROWID, STRICT";
    static constexpr const char* accounts_table =
        "CREATE TABLE accounts(name TEXT NOT NULL PRIMARY KEY, hash TEXT NOT NULL) WITHOUT ROWID, STRICT";

    struct prepared {
        sqlite_statement put_chunk;
        sqlite_statement put_player;
        sqlite_statement put_place;
        sqlite_statement put_account;
        sqlite_statement find_chunk;
        sqlite_statement chunks_in_box;
    };

    // A statement is ready for its next use however its last one ended.
    struct reset_after {
        sqlite3_stmt* statement;
        ~reset_after() { sqlite3_reset(statement); }
    };

    world_file_error unreadable(const std::string& reason) const {
        return world_file_error("The world file " + name_ + " could not be read: " + reason + ".");
    }

    world_file_error refusal(const std::string& reason) const {
        return world_file_error("The world file " + name_ + " was not opened: " + reason + ". " +
                                (existed_ ? "The file was left as it was." : "Nothing was created."));
    }

    static std::string reason_for(const sqlite_failure& failure) {
        switch (failure.code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "another running game (or another program) has it open";
        case SQLITE_NOTADB:
            return "it is not an SQLite database";
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return std::string("it cannot be opened for writing (SQLite: ") + failure.what() + ")";
        case SQLITE_CORRUPT:
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
            return std::string("it is damaged (SQLite: ") + failure.what() + ")";
        default:
            return std::string("SQLite failed on it: ") + failure.what();
        }
    }

    // Root may write even where no write permission is set; a mode without any write bit is still
    // taken as the owner's wish that the file (or folder) stays as it is.
    static bool writable(const std::filesystem::path& path, int access_mode) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 0222) != 0 &&
               ::access(path.c_str(), access_mode) == 0;
    }

    static void run_once(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) == SQLITE_DONE) {
            sqlite3_reset(statement);
            return;
        }
        const sqlite_failure failure = failure_of(sqlite3_db_handle(statement));
        sqlite3_reset(statement);
        throw failure;
    }

    // `empty`: an existing file of no bytes, made for a new world (by mktemp, say).
    void open(const std::string& file, bool existed, bool empty) {
        db_ = open_connection(file, SQLITE_OPEN_READWRITE | (existed ? 0 : SQLITE_OPEN_CREATE));
        sqlite3* const db = db_.get();
        harden(db);
        // The lock is taken by the first transaction and never given back while the game runs: a second
        // game waits lock_wait_ms for it, then is refused, and the first never notices.
        exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        // A new world is made whole in one transaction before it takes the write-ahead log (whose switch
        // alone writes a first page): a game killed while making it leaves a log that the next game
        // rolls back, to a database with nothing in it, which becomes a new world again.
        if (!existed || empty) {
            create(db);
            use_write_ahead_log(db);
        } else {
            // Writes nothing to a file that has pages; SQLite would write a first page into an empty one.
            // Rolls back what a killed game left unfinished.
            exec(db, "BEGIN EXCLUSIVE; COMMIT");
            std::int64_t version = world_format_version;
            if (holds_nothing(db)) {
                create(db);
            } else {
                version = check(db);
                if (const auto contradiction = voxel_grid::land_contradiction(land_, choice_))
                    throw refusal("it is " + voxel_grid::land_phrase(land_) + "; " + *contradiction);
                read_player(db);
                if (version >= 2)
                    read_places(db);
                if (version >= 3)
                    read_accounts(db);
                if (mode_ == reading::everything)
                    read_chunks(db);
            }
            use_write_ahead_log(db);
            // Checked whole: only now is an older file changed, in one transaction.
            if (version < 3)
                add_missing_tables(db, version);
        }
        statements_.put_chunk =
            prepare(db, "INSERT OR REPLACE INTO chunks(x, y, z, cells) VALUES (?, ?, ?, ?)");
        statements_.put_player =
            prepare(db, "INSERT OR REPLACE INTO player(id, x, y, z, view_x, view_y, view_z, "
                        "cube, cube_passable) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?)");
        statements_.put_place = prepare(db, "INSERT OR REPLACE INTO places(name, x, y, z) VALUES (?, ?, ?, ?)");
        statements_.put_account = prepare(db, "INSERT INTO accounts(name, hash) VALUES (?, ?)");
        statements_.find_chunk = prepare(db, "SELECT x, y, z, cells FROM chunks WHERE x = ? AND y = ? AND z = ?");
        // x and y from small tables of values, so that the key serves all three columns: a range on x
        // alone would walk every chunk of those x planes.
        statements_.chunks_in_box =
            prepare(db, "WITH RECURSIVE xs(v) AS (SELECT ?1 UNION ALL SELECT v + 1 FROM xs WHERE v < ?2), "
                        "ys(v) AS (SELECT ?3 UNION ALL SELECT v + 1 FROM ys WHERE v < ?4) "
                        "SELECT x, y, z FROM chunks WHERE x IN xs AND y IN ys AND z BETWEEN ?5 AND ?6 "
                        "ORDER BY x, y, z");
        if (mode_ == reading::on_demand)
            exec(db, ("PRAGMA cache_size=-" + std::to_string(on_demand_cache_kib)).c_str());
        // Accepted: closing may now fold the log into the file.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    }

    // SQLite's advice for databases from elsewhere ("Defense Against the Dark Arts"): no schema code with
    // side effects, no triggers, views or extensions, small limits on everything a query can hold.
    static void harden(sqlite3* db) {
        const int on_off[][2] = {
            {SQLITE_DBCONFIG_DEFENSIVE, 1},
            {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
            {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
            {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
            {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
            {SQLITE_DBCONFIG_DQS_DDL, 0},
            {SQLITE_DBCONFIG_DQS_DML, 0},
            // Until the file is accepted, closing must not fold a log left by a killed game into it.
            {SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1},
        };
        for (const auto& [option, value] : on_off)
            if (sqlite3_db_config(db, option, value, nullptr) != SQLITE_OK)
                throw failure_of(db);
        const int limits[][2] = {
            {SQLITE_LIMIT_LENGTH, 1'000'000},
            {SQLITE_LIMIT_SQL_LENGTH, 100'000},
            {SQLITE_LIMIT_COLUMN, 100},
            {SQLITE_LIMIT_EXPR_DEPTH, 10},
            {SQLITE_LIMIT_COMPOUND_SELECT, 3},
            {SQLITE_LIMIT_VDBE_OP, 25'000},
            {SQLITE_LIMIT_FUNCTION_ARG, 8},
            {SQLITE_LIMIT_ATTACHED, 0},
            {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50},
            {SQLITE_LIMIT_VARIABLE_NUMBER, 10},
            {SQLITE_LIMIT_TRIGGER_DEPTH, 10},
            {SQLITE_LIMIT_WORKER_THREADS, 0},
        };
        static_assert(max_chunk_blob_bytes < 1'000'000);
        for (const auto& [limit, value] : limits)
            sqlite3_limit(db, limit, value);
        sqlite3_busy_timeout(db, lock_wait_ms);
        exec(db, "PRAGMA cell_size_check=ON; PRAGMA mmap_size=0");
    }

    // Commits append to a log instead of rewriting pages, so a kill at any moment leaves a whole file;
    // NORMAL skips the sync at each commit, which only a power cut (not a crash) can make count.
    static void use_write_ahead_log(sqlite3* db) {
        const sqlite_statement mode = prepare(db, "PRAGMA journal_mode=WAL");
        if (!step(mode.get()) ||
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0))) != "wal")
            throw sqlite_failure(SQLITE_ERROR, "the write-ahead log cannot be used");
        exec(db, "PRAGMA synchronous=NORMAL");
    }

    // A new world of the chosen land; the classic land's seed is kept at 0, as it has none.
    void create(sqlite3* db) {
        land_ = choice_.fresh;
        if (land_.kind == voxel_grid::land_kind::classic)
            land_.seed = 0;
        const std::string sql =
            "BEGIN EXCLUSIVE; PRAGMA application_id=" + std::to_string(world_application_id) +
            "; PRAGMA user_version=" + std::to_string(world_format_version) + "; " + meta_table + "; " +
            player_table + "; " + chunks_table + "; " + places_table + "; " + accounts_table +
            "; INSERT INTO meta(key, value) VALUES ('format', " + std::to_string(world_format_version) +
            "), ('land', " + std::to_string(static_cast<int>(land_.kind)) + "), ('seed', " +
            std::to_string(stored_seed(land_.seed)) + "), ('terrain', " +
            std::to_string(voxel_grid::generator_version(land_.kind)) + "); COMMIT";
        exec(db, sql.c_str());
    }

    // SQLite's integers are signed: a seed keeps its 64 bits, those from 2^63 up as negative numbers.
    static std::int64_t stored_seed(std::uint64_t seed) { return static_cast<std::int64_t>(seed); }
    static std::uint64_t seed_of(std::int64_t stored) { return static_cast<std::uint64_t>(stored); }

    // An older version becomes version 3: the tables it lacks (version 1 the places, 2 the accounts),
    // empty, and the version in the header and in meta. It records no land: it is the classic land.
    static void add_missing_tables(sqlite3* db, std::int64_t version) {
        std::string tables;
        if (version < 2)
            tables += std::string(places_table) + "; ";
        if (version < 3)
            tables += std::string(accounts_table) + "; ";
        const std::string sql = "BEGIN EXCLUSIVE; " + tables +
                                "UPDATE meta SET value = 3 WHERE key = 'format'; PRAGMA user_version=3; COMMIT";
        exec(db, sql.c_str());
    }

    // A database no program has put anything in: no tables, and neither an application id nor a version
    // in its header. Making a world in it loses nothing.
    static bool holds_nothing(sqlite3* db) {
        return pragma_integer(db, "PRAGMA application_id") == 0 &&
               pragma_integer(db, "PRAGMA user_version") == 0 &&
               pragma_integer(db, "SELECT count(*) FROM sqlite_schema") == 0;
    }

    // Everything but the rows: what the file is, its version, its size, its tables, its pages, its land.
    // Returns the file's format version.
    std::int64_t check(sqlite3* db) {
        const std::int64_t application_id = pragma_integer(db, "PRAGMA application_id");
        if (application_id != world_application_id)
            throw refusal("it is an SQLite database of another program, not a ZIB world (application_id " +
                          std::to_string(application_id) + ", a world's is " +
                          std::to_string(world_application_id) + ")");
        const std::int64_t version = pragma_integer(db, "PRAGMA user_version");
        if (version > world_format_version)
            throw refusal("it has world format version " + std::to_string(version) +
                          ", newer than this game's version " + std::to_string(world_format_version) +
                          ": it needs a newer game");
        if (version < oldest_world_format_version)
            throw refusal("it has world format version " + std::to_string(version) +
                          ", which no game wrote; this game's version is " +
                          std::to_string(world_format_version));
        const std::int64_t bytes =
            pragma_integer(db, "PRAGMA page_count") * pragma_integer(db, "PRAGMA page_size");
        if (bytes > max_world_file_bytes)
            throw refusal("it holds " + std::to_string(bytes) + " bytes, more than a world's limit of " +
                          std::to_string(max_world_file_bytes));

        // Exactly these tables, word for word: nothing else is ever read or run.
        const sqlite_statement schema =
            prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
        std::vector<std::string> expected;
        if (version >= 3)
            expected.insert(expected.end(), {"table", "accounts", "accounts", accounts_table});
        expected.insert(expected.end(), {"table", "chunks", "chunks", chunks_table, "table", "meta", "meta", meta_table});
        if (version >= 2)
            expected.insert(expected.end(), {"table", "places", "places", places_table});
        expected.insert(expected.end(), {"table", "player", "player", player_table});
        std::vector<std::string> found;
        while (step(schema.get()) && found.size() <= expected.size())
            for (int column = 0; column < 4; ++column) {
                const unsigned char* text = sqlite3_column_text(schema.get(), column);
                found.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        if (found != expected)
            throw refusal("its tables are not those of a ZIB world");

        if (mode_ == reading::everything) {
            const sqlite_statement integrity = prepare(db, "PRAGMA integrity_check(1)");
            const std::string verdict = step(integrity.get()) ? text_of(integrity.get(), 0) : "no answer";
            if (verdict != "ok")
                throw refusal("it is damaged (SQLite's integrity check: " + printable(verdict) + ")");
        }

        const std::vector<std::string> keys = version >= first_land_format_version
                                                  ? std::vector<std::string>{"format", "land", "seed", "terrain"}
                                                  : std::vector<std::string>{"format", "terrain"};
        const sqlite_statement meta = prepare(db, "SELECT key, value FROM meta ORDER BY key");
        std::map<std::string, std::int64_t> values;
        while (step(meta.get()) && values.size() <= keys.size())
            values[text_of(meta.get(), 0)] = integer_of(meta.get(), 1);
        bool matches = values.size() == keys.size() && values["format"] == version;
        for (const std::string& key : keys)
            matches = matches && values.contains(key);
        if (!matches)
            throw refusal("it is damaged (its meta table does not match its format version)");
        land_ = {};
        if (version >= first_land_format_version) {
            const std::int64_t number = values["land"];
            const std::optional<voxel_grid::land_kind> kind =
                number < 0 ? std::nullopt : voxel_grid::land_numbered(static_cast<std::uint32_t>(
                                                std::min<std::int64_t>(number, voxel_grid::land_kind_count)));
            if (!kind)
                throw refusal("its land is number " + std::to_string(number) + ", which this game does not know (it knows " +
                              std::to_string(voxel_grid::land_kind_count) + " lands): it needs a newer game");
            land_ = {*kind, seed_of(values["seed"])};
            if (*kind == voxel_grid::land_kind::classic && land_.seed != 0)
                throw refusal("it is damaged (its classic land holds a seed, which that land has not)");
        }
        const std::int64_t generator = voxel_grid::generator_version(land_.kind);
        if (values["terrain"] != generator)
            throw refusal("its " + std::string(voxel_grid::land_name(land_.kind)) +
                          " land comes from generator version " + std::to_string(values["terrain"]) +
                          ", but this game's generator is version " + std::to_string(generator));
        return version;
    }

    // The players' kept places, each checked, at most max_kept_places of them.
    void read_places(sqlite3* db) {
        const sqlite_statement places = prepare(db, "SELECT name, x, y, z FROM places");
        while (step(places.get())) {
            sqlite3_stmt* const row = places.get();
            if (contents_.places.size() >= max_kept_places)
                throw refusal("it is damaged (its places table has more than " + std::to_string(max_kept_places) +
                              " rows)");
            std::string name = text_of(row, 0);
            if (!is_player_name(name))
                throw refusal("it is damaged (its places table holds a name no player can have)");
            glm::vec3 place;
            for (int i = 0; i < 3; ++i)
                place[i] = bounded_float(row, 1 + i, max_player_coordinate, "a place of " + name);
            contents_.places.emplace(std::move(name), place);
        }
    }

    // The server's accounts, each checked, at most max_kept_accounts of them.
    void read_accounts(sqlite3* db) {
        const sqlite_statement accounts = prepare(db, "SELECT name, hash FROM accounts");
        while (step(accounts.get())) {
            sqlite3_stmt* const row = accounts.get();
            if (contents_.accounts.size() >= max_kept_accounts)
                throw refusal("it is damaged (its accounts table has more than " +
                              std::to_string(max_kept_accounts) + " rows)");
            std::string name = text_of(row, 0);
            if (!is_player_name(name))
                throw refusal("it is damaged (its accounts table holds a name no player can have)");
            std::string hash = text_of(row, 1);
            if (!is_storable_hash(hash))
                throw refusal("it is damaged (the account of " + name + " holds no password hash)");
            contents_.accounts.emplace(std::move(name), std::move(hash));
        }
    }

    // The player's row, checked.
    void read_player(sqlite3* db) {
        const sqlite_statement player =
            prepare(db, "SELECT id, x, y, z, view_x, view_y, view_z, cube, cube_passable FROM player");
        while (step(player.get())) {
            sqlite3_stmt* const row = player.get();
            if (contents_.player || integer_of(row, 0) != 0)
                throw refusal("it is damaged (its player table has more than one row)");
            player_state state;
            for (int i = 0; i < 3; ++i) {
                state.position[i] = bounded_float(row, 1 + i, max_player_coordinate);
                state.view[i] = bounded_float(row, 4 + i, 2.0);
            }
            const std::int64_t passable = integer_of(row, 8);
            state.chosen = voxel_grid::cube_template(text_of(row, 7), passable == 1);
            if (!is_storable(state) || (passable != 0 && passable != 1))
                throw refusal("it is damaged (its player row holds values no game writes)");
            contents_.player = std::move(state);
        }
    }

    // Every chunk's blob, decoded once so that a bad one is refused now.
    void read_chunks(sqlite3* db) {
        const sqlite_statement chunks = prepare(db, "SELECT x, y, z, cells FROM chunks");
        while (step(chunks.get())) {
            sqlite3_stmt* const row = chunks.get();
            std::int64_t xyz[3];
            for (int i = 0; i < 3; ++i) {
                xyz[i] = integer_of(row, i);
                if (xyz[i] < min_chunk_coordinate || xyz[i] > max_chunk_coordinate)
                    throw refusal("it is damaged (it holds a chunk at a coordinate of " +
                                  std::to_string(xyz[i]) + ", beyond the world's edge)");
            }
            // In range of int: checked just above.
            const voxel_grid::chunk_coord coord(static_cast<int>(xyz[0]), static_cast<int>(xyz[1]),
                                                static_cast<int>(xyz[2]));
            std::vector<std::string> mended;
            if (const std::optional<std::string> problem = blob_problem(row, 3, &mended))
                throw refusal("it is damaged (" + chunk_name(coord) + " " + *problem + ")");
            for (const std::string& line : mended)
                contents_.mended.push_back(chunk_name(coord) + " held " + line);
            contents_.chunks.insert_or_assign(coord, blob_of(row, 3));
        }
    }

    static std::vector<std::uint8_t> blob_of(sqlite3_stmt* row, int column) {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, column));
        return std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(row, column));
    }

    // What keeps the column from being a chunk blob that decodes, in words; none when it is one.
    static std::optional<std::string> blob_problem(sqlite3_stmt* row, int column,
                                                   std::vector<std::string>* mended = nullptr) {
        if (sqlite3_column_type(row, column) != SQLITE_BLOB)
            return "holds no blob";
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, column));
        try {
            decode_chunk_blob(std::span<const std::uint8_t>(
                bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, column))), mended);
        } catch (const chunk_blob_error& bad) {
            return std::string("does not decode: ") + bad.what();
        }
        return std::nullopt;
    }

    static std::string chunk_name(const voxel_grid::chunk_coord& coord) {
        return "the chunk at " + std::to_string(coord.x) + ", " + std::to_string(coord.y) + ", " +
               std::to_string(coord.z);
    }

    // SQLite's text may quote the file; only printable ASCII reaches a message.
    static std::string printable(const std::string& text) {
        std::string shown;
        for (const char c : text.substr(0, 200))
            shown += (c >= ' ' && c <= '~') ? c : ' ';
        return shown;
    }

    // Column readers that refuse a value of the wrong type instead of converting it.
    std::int64_t integer_of(sqlite3_stmt* row, int column) const {
        if (sqlite3_column_type(row, column) != SQLITE_INTEGER)
            throw refusal("it is damaged (a value is not an integer where one belongs)");
        return sqlite3_column_int64(row, column);
    }
    std::string text_of(sqlite3_stmt* row, int column) const {
        if (sqlite3_column_type(row, column) != SQLITE_TEXT)
            throw refusal("it is damaged (a value is not text where text belongs)");
        const int bytes = sqlite3_column_bytes(row, column);
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                           static_cast<std::size_t>(bytes));
    }
    // Converting a double outside float's range is undefined: the bound comes first.
    float bounded_float(sqlite3_stmt* row, int column, double bound, const std::string& holder = "its player row") const {
        const int type = sqlite3_column_type(row, column);
        const double value = sqlite3_column_double(row, column);
        if ((type != SQLITE_FLOAT && type != SQLITE_INTEGER) || !std::isfinite(value) ||
            std::abs(value) > bound)
            throw refusal("it is damaged (" + holder + " holds values no game writes)");
        return static_cast<float>(value);
    }

    std::string name_;
    reading mode_;
    voxel_grid::land_choice choice_;
    voxel_grid::land land_;
    bool existed_ = false;
    world_contents contents_;
    sqlite_connection db_;
    prepared statements_; // after db_: finalised before the connection closes
};

} // namespace world_save
