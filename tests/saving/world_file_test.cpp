#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "saving/on_demand_world.hpp"
#include "saving/saved_world.hpp"
#include "saving/sqlite_handle.hpp"

using namespace voxel_grid;
using namespace world_save;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// POSIX leaves this declaration to the program; game_process passes the variable to posix_spawn,
// so the child runs with the test's environment.
extern char** environ;

namespace {

// FNV-1a over a file's bytes: a checksum that a changed byte changes.
std::uint64_t checksum(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t hash = 14695981039346656037u;
    // The cast matters where char is signed: a byte of 0xff would widen to 64 one bits and disturb
    // the whole hash. The product wraps modulo 2^64, as unsigned arithmetic is defined to.
    for (std::istreambuf_iterator<char> byte(in), end; byte != end; ++byte)
        hash = (hash ^ static_cast<unsigned char>(*byte)) * 1099511628211u;
    return hash;
}

// Every file below a folder with its size and checksum, and every folder: what a refused open must
// leave alone.
using file_sums = std::map<std::string, std::pair<std::uintmax_t, std::uint64_t>>;
// A folder counts as {0, 0}, while an empty file has size 0 and the checksum's nonzero starting
// value, so the two do not look alike. Times and permissions are not recorded; names, sizes and
// contents are what gets compared.
file_sums snapshot(const fs::path& folder) {
    file_sums all;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        all[entry.path().string()] = {entry.is_directory() ? 0 : entry.file_size(),
                                      entry.is_directory() ? 0 : checksum(entry.path())};
    return all;
}

std::size_t entries(const char* folder) {
    const fs::directory_iterator listing(folder);
    return static_cast<std::size_t>(std::distance(fs::begin(listing), fs::end(listing)));
}
// The listing holds a descriptor of its own while it is counted, so only the difference between
// two calls means anything.
std::size_t open_files() {
    return entries("/proc/self/fd");
}
// The process's threads. The first thread a test starts may bring a sanitizer's own helper thread
// with it (ThreadSanitizer's), for good: one thread started and joined first counts it in.
std::size_t threads() {
    static const bool helpers_started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)helpers_started;
    return entries("/proc/self/task");
}

std::vector<cube_template> cells(const data_chunk& chunk) {
    std::vector<cube_template> all;
    for (std::size_t i = 0; i < cells_per_chunk; ++i)
        all.push_back(chunk.get(cell_at(i)));
    return all;
}

std::unique_ptr<data_chunk> generated(const chunk_coord& coord) {
    auto chunk = std::make_unique<data_chunk>();
    chunk->generate(coord);
    return chunk;
}

// Runs SQL on a world file the way another program would.
void tamper(const fs::path& file, const std::string& sql) {
    // The create flag serves the case that starts from no file at all, where the SQL builds
    // another program's database.
    const sqlite_connection db = open_connection(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    exec(db.get(), sql.c_str());
}

// Leaves the change only in the write-ahead log, as a game killed before folding it into the file would.
void tamper_in_log(const fs::path& file, const std::string& sql) {
    const sqlite_connection db = open_connection(file.string(), SQLITE_OPEN_READWRITE);
    // Set before the first access to a write-ahead database, exclusive locking keeps the log's
    // index in memory, so no -shm file is needed beside the log.
    exec(db.get(), ("PRAGMA locking_mode=EXCLUSIVE; " + sql).c_str());
    // SQLite normally folds the log into the file and deletes it when the last connection closes;
    // with this switch on, the -wal file stays behind holding the change.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

const player_state standing{{12.5f, 3.0f, -7.25f}, {0.6f, 0.0f, 0.8f}, cube_template("red_cube")};

// A world as a game leaves it: two changed chunks and the player.
void make_world(const fs::path& file) {
    // There is no flush in this function: the destructor of world must write all that is queued,
    // because callers change or reopen the file right after.
    saved_world world(file);
    const auto dug = generated(chunk_coord(0, 0, 0));
    dug->set(intra_chunk_coord(0, 0, 0), cube_template());
    world.save_chunk(chunk_coord(0, 0, 0), *dug);
    data_chunk built;
    built.set(intra_chunk_coord(4, 4, 4), cube_template("green_cube"));
    // The refusal cases find this chunk and the one at 0, 0, 0 by their coordinates, in SQL and in
    // the expected messages, so neither can be moved here alone.
    world.save_chunk(chunk_coord(-1, 0, 2), built);
    world.save_player(standing);
}

// A world as make_world leaves it, then changed by another program.
std::function<void(const fs::path&)> a_world_then(const std::string& sql) {
    // Captured by value, since the returned function runs after the argument is gone.
    return [sql](const fs::path& file) {
        make_world(file);
        tamper(file, sql);
    };
}

class world_folder : public testing::Test {
protected:
    fs::path folder;

    void SetUp() override {
        // mkdtemp replaces the six X in place, so the folder's name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "zib-save-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // One case takes the write permission from a folder, and nothing inside it can be removed
        // until that is given back. Each entry gets it before the iterator steps down into it.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
};

TEST_F(world_folder, edits_and_player_come_back_after_reopening) {
    const std::size_t files_before = open_files();
    const std::size_t threads_before = threads();
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } starts[] = {
        {"a missing file", [](const fs::path&) {}},
        {"an empty file", [](const fs::path& file) { std::ofstream{file}; }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        const fs::path file = folder / (std::string(start.name) + ".zib");
        start.make(file);

        std::map<chunk_coord, std::unique_ptr<data_chunk>> saved;
        const auto keep = [&saved](saved_world& world, const chunk_coord& coord,
                                   std::unique_ptr<data_chunk> c) {
            world.save_chunk(coord, *c);
            saved.insert_or_assign(coord, std::move(c));
        };
        const player_state moved{
            {-40.0f, 9.5f, 1e6f}, {0.0f, -0.6f, 0.8f}, cube_template("green_cube")};
        {
            saved_world world(file);
            EXPECT_FALSE(world.player());
            EXPECT_FALSE(world.has_chunk(chunk_coord(0, 0, 0)));

            auto terrain = generated(chunk_coord(0, 0, 0));
            terrain->set(intra_chunk_coord(3, 2, 3), cube_template());
            terrain->set(intra_chunk_coord(3, 9, 3), cube_template("red_cube"));
            keep(world, chunk_coord(0, 0, 0), std::move(terrain));
            auto lone = std::make_unique<data_chunk>();
            lone->set(intra_chunk_coord(15, 0, 7), cube_template("white_cube"));
            // The world's corners: the chunks holding the least and the greatest int cell.
            for (const chunk_coord& corner : {chunk_coord(-134217728, -134217728, -134217728),
                                              chunk_coord(134217727, 134217727, 134217727)})
                keep(world, corner, std::make_unique<data_chunk>(*lone));
            keep(world, chunk_coord(-1, -1, -1), std::move(lone));
            auto many = std::make_unique<data_chunk>();
            for (std::size_t i = 0; i < cells_per_chunk; i += 2)
                many->set_kind(cell_at(i), static_cast<kind_id>(i % kind_count));
            keep(world, chunk_coord(5, 0, 5), std::move(many));
            world.save_player(standing);
            world.flush();

            // Saved again after a commit and again before the next: the last copy wins, and reads back
            // at once, still queued.
            auto changed = generated(chunk_coord(0, 0, 0));
            changed->set(intra_chunk_coord(8, 8, 8), cube_template("green_cube"));
            keep(world, chunk_coord(0, 0, 0), std::make_unique<data_chunk>(*changed));
            changed->set(intra_chunk_coord(8, 9, 8), cube_template("green_cube"));
            keep(world, chunk_coord(0, 0, 0), std::move(changed));
            data_chunk read_back;
            ASSERT_TRUE(world.restore_chunk(chunk_coord(0, 0, 0), read_back));
            EXPECT_EQ(cells(read_back), cells(*saved.at(chunk_coord(0, 0, 0))));
            world.save_player(moved);
            EXPECT_FALSE(world.failure());
        }
        EXPECT_EQ(open_files(), files_before);
        EXPECT_EQ(threads(), threads_before);

        saved_world again(file);
        ASSERT_TRUE(again.player());
        EXPECT_EQ(*again.player(), moved);
        for (const auto& [coord, chunk] : saved) {
            SCOPED_TRACE(testing::Message() << coord.x << "," << coord.y << "," << coord.z);
            const auto restored = generated(coord);
            ASSERT_TRUE(again.restore_chunk(coord, *restored));
            EXPECT_EQ(cells(*restored), cells(*chunk));
        }
        const auto never_saved = generated(chunk_coord(1, 0, 0));
        EXPECT_FALSE(again.restore_chunk(chunk_coord(1, 0, 0), *never_saved));
        EXPECT_EQ(cells(*never_saved), cells(*generated(chunk_coord(1, 0, 0))));
    }
}

TEST_F(world_folder, bad_files_are_refused_by_name_and_left_as_they_were) {
    struct refusal {
        const char* name;
        std::string file; // below the test's folder
        std::function<void(const fs::path& file)> make;
        std::vector<std::string> says;
        const char* outcome = "The file was left as it was.";
    };
    const refusal refusals[] = {
        {"not an SQLite file",
         "notes.zib",
         [](const fs::path& f) { std::ofstream(f) << "my world: a castle at 100, 20\n"; },
         {"not an SQLite database"}},
        {"another program's SQLite file",
         "notes.db",
         [](const fs::path& f) {
             tamper(f, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('hi')");
         },
         {"SQLite database of another program", "application_id 0"}},
        {"a newer format",
         "newer.zib",
         a_world_then("PRAGMA user_version=5"),
         {"format version 5", "this game's version 4", "newer game"}},
        {"another terrain generator",
         "terrain.zib",
         a_world_then("UPDATE meta SET value = 2 WHERE key = 'terrain'"),
         {"generator version 2", "this game's generator is version 1"}},
        {"a trigger added to the tables",
         "trigger.zib",
         a_world_then("CREATE TRIGGER wipe AFTER INSERT ON chunks BEGIN DELETE FROM chunks; END"),
         {"tables are not those of a ZIB world"}},
        {"a chunk blob that does not decode",
         "blob.zib",
         a_world_then("UPDATE chunks SET cells = x'01000000' WHERE x = -1"),
         {"damaged", "chunk at -1, 0, 2 does not decode", "lists 0 kinds"}},
        {"a bad blob in the log a killed game left",
         "log.zib",
         [](const fs::path& f) {
             make_world(f);
             tamper_in_log(f, "UPDATE chunks SET cells = x'03' WHERE x = 0");
             ASSERT_TRUE(fs::exists(f.string() + "-wal"));
         },
         {"damaged", "chunk at 0, 0, 0 does not decode", "version is 3"}},
        {"a chunk beyond the world's edge",
         "edge.zib",
         a_world_then("INSERT INTO chunks SELECT 134217728, y, z, cells FROM chunks WHERE x = 0"),
         {"damaged", "134217728", "beyond the world's edge"}},
        {"a player far beyond the world",
         "player.zib",
         a_world_then("UPDATE player SET z = 1e300"),
         {"damaged", "player row"}},
        // The player table's root page handed to the meta table as well.
        {"pages that fail the integrity check",
         "pages.zib",
         a_world_then("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM "
                      "sqlite_schema WHERE name = 'player') WHERE name = 'meta'"),
         {"damaged", "integrity check"}},
        {"a file cut short",
         "short.zib",
         [](const fs::path& f) {
             make_world(f);
             fs::resize_file(f, fs::file_size(f) / 2);
         },
         {"damaged"}},
        {"a read-only file",
         "read-only.zib",
         [](const fs::path& f) {
             make_world(f);
             fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         {"it is read-only"}},
        {"a read-only folder",
         "kept/world.zib",
         [](const fs::path& f) {
             fs::create_directory(f.parent_path());
             make_world(f);
             fs::permissions(f.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         },
         {"its folder", "kept is read-only"}},
        {"a folder that does not exist",
         "missing/world.zib",
         [](const fs::path&) {},
         {"its folder", "missing does not exist"},
         "Nothing was created."},
        {"a folder in the file's place",
         "folder.zib",
         [](const fs::path& f) { fs::create_directory(f); },
         {"it is a folder"}},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const fs::path file = folder / r.file;
        r.make(file);
        const auto before = snapshot(folder);
        const std::size_t files_before = open_files();
        const std::size_t threads_before = threads();
        try {
            saved_world world(file);
            ADD_FAILURE() << "opened";
        } catch (const world_file_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("The world file " + file.string() + " was not opened: "),
                      std::string::npos)
                << message;
            for (const std::string& part : r.says)
                EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in: " << message;
            EXPECT_NE(message.find(r.outcome), std::string::npos) << message;
        }
        EXPECT_EQ(snapshot(folder), before);
        EXPECT_EQ(open_files(), files_before);
        EXPECT_EQ(threads(), threads_before);
    }
}

// What a raw connection (another program) reads of a world file.
std::int64_t integer_in(const fs::path& file, const std::string& sql) {
    const sqlite_connection db = open_connection(file.string(), SQLITE_OPEN_READWRITE);
    return pragma_integer(db.get(), sql.c_str());
}

// A server's players' places go into the world file with its edits and come back at the next open; a
// world of the previous format, as servers and games wrote it before the places table, opens unchanged
// in what it held and gains the table, by either way of reading it.
TEST_F(world_folder, places_come_back_and_older_worlds_gain_their_table) {
    const place_map places{{"alice", {12.5f, 9.0f, -3.25f}},
                           {std::string(32, 'z'), {-1073741824.0f, 0.0f, 1073741824.0f}},
                           {"b o b", {0.5f, 16.0f, 0.5f}}};
    const fs::path file = folder / "server.zib";
    {
        on_demand_world world(file);
        EXPECT_TRUE(world.take_places().empty());
        EXPECT_EQ(world.save_places(places), places.size());
        // Left out: names and places no player can have.
        EXPECT_EQ(world.save_places({{" alice", {1.0f, 2.0f, 3.0f}}, {"carol", {0.0f, 2e9f, 0.0f}}}), 0u);
        EXPECT_EQ(world.save_places({{"alice", {1.0f, 2.0f, 3.0f}}}), 1u); // the latest place wins
        world.flush();
        EXPECT_FALSE(world.failure());
    }
    place_map expected = places;
    expected["alice"] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(on_demand_world(file).take_places(), expected);
    saved_world game(file); // the game opens a server's world as any other
    EXPECT_FALSE(game.player());

    struct older {
        const char* seed;
        bool on_demand;
    };
    for (const older& o : {older{"player_and_an_edit.zib", true}, older{"corners_small_pages.zib", false}}) {
        SCOPED_TRACE(o.seed);
        const fs::path copy = folder / o.seed;
        fs::copy_file(fs::path(ZIB_FUZZ_CORPUS) / "world_file" / o.seed, copy);
        ASSERT_EQ(integer_in(copy, "PRAGMA user_version"), 1) << "the seed is of the previous format";
        ASSERT_EQ(integer_in(copy, "SELECT count(*) FROM sqlite_schema WHERE name = 'places'"), 0);
        std::optional<player_state> player;
        if (o.on_demand) {
            on_demand_world world(copy);
            player = world.player();
            EXPECT_TRUE(world.take_places().empty());
            world.save_places({{"alice", {1.0f, 2.0f, 3.0f}}});
        } else {
            saved_world world(copy);
            player = world.player();
        }
        EXPECT_TRUE(player);
        EXPECT_EQ(integer_in(copy, "PRAGMA user_version"), 3);
        EXPECT_EQ(integer_in(copy, "SELECT value FROM meta WHERE key = 'format'"), 3);
        EXPECT_EQ(integer_in(copy, "SELECT count(*) FROM accounts"), 0);
        EXPECT_EQ(integer_in(copy, "SELECT count(*) FROM places"), o.on_demand ? 1 : 0);
        on_demand_world again(copy);
        EXPECT_EQ(again.player(), player);
        EXPECT_EQ(again.take_places().size(), o.on_demand ? 1u : 0u);
    }
}

// A table's hostile rows: each case's SQL run on a world as make_world leaves it, which then opens with
// rows that `held` finds (when `says` is empty), or is refused with every part of `says` in its message
// and left as it was.
struct row_case {
    const char* name;
    std::string sql;
    std::vector<std::string> says; // empty: accepted
};
void expect_held_or_refused(const fs::path& folder, const char* name, const std::vector<row_case>& cases,
                            const std::function<bool(on_demand_world&)>& held) {
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / name;
        fs::remove(file);
        make_world(file);
        tamper(file, c.sql);
        const auto before = snapshot(folder);
        try {
            on_demand_world world(file);
            EXPECT_TRUE(c.says.empty()) << "opened";
            EXPECT_TRUE(held(world));
        } catch (const world_file_error& error) {
            const std::string message = error.what();
            EXPECT_FALSE(c.says.empty()) << message;
            EXPECT_NE(message.find("The world file " + file.string() + " was not opened: "), std::string::npos)
                << message;
            for (const std::string& part : c.says)
                EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in: " << message;
            EXPECT_EQ(snapshot(folder), before);
        }
    }
}

// A server's accounts go into the world file, each in a synced transaction of its own, and come back
// at the next open; a name is claimed once. A world of version 2, as servers wrote it before the
// accounts table (the seeds of that version), opens unchanged in what it held and gains the table.
TEST_F(world_folder, accounts_come_back_and_a_version_2_world_gains_their_table) {
    const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$ZGlnZXN0ZGlnZXN0ZGlnZXN0";
    const fs::path file = folder / "server.zib";
    {
        on_demand_world world(file);
        EXPECT_TRUE(world.take_accounts().empty());
        EXPECT_FALSE(world.add_accounts({{"ann", hash}, {std::string(32, '~'), hash + "A"}}));
        const auto again = world.add_accounts({{"ann", hash + "B"}, {"bob", hash}});
        ASSERT_TRUE(again) << "a name claimed twice";
        EXPECT_NE(again->find("could not keep an account"), std::string::npos) << *again;
        EXPECT_TRUE(world.add_accounts({{" ann", hash}}));
        EXPECT_TRUE(world.add_accounts({{"carl", ""}}));
        EXPECT_TRUE(world.add_accounts({{"carl", "a b"}}));
        EXPECT_TRUE(world.add_accounts({{"carl", std::string(max_account_hash_bytes + 1, 'h')}}));
        EXPECT_FALSE(world.add_accounts({{"carl", std::string(max_account_hash_bytes, 'h')}}));
    }
    const account_map expected{
        {"ann", hash}, {std::string(32, '~'), hash + "A"}, {"carl", std::string(max_account_hash_bytes, 'h')}};
    EXPECT_EQ(on_demand_world(file).take_accounts(), expected);

    for (const char* seed : {"places.zib", "places_small_pages.zib"}) {
        SCOPED_TRACE(seed);
        const fs::path copy = folder / seed;
        fs::copy_file(fs::path(ZIB_FUZZ_CORPUS) / "world_file" / seed, copy);
        ASSERT_EQ(integer_in(copy, "PRAGMA user_version"), 2) << "the seed is of the previous format";
        const std::int64_t places = integer_in(copy, "SELECT count(*) FROM places");
        const std::int64_t chunks = integer_in(copy, "SELECT count(*) FROM chunks");
        ASSERT_GT(places, 0);
        {
            on_demand_world world(copy);
            EXPECT_EQ(static_cast<std::int64_t>(world.take_places().size()), places);
            EXPECT_TRUE(world.take_accounts().empty());
            EXPECT_FALSE(world.add_accounts({{"ann", hash}}));
        }
        EXPECT_EQ(integer_in(copy, "PRAGMA user_version"), 3);
        EXPECT_EQ(integer_in(copy, "SELECT value FROM meta WHERE key = 'format'"), 3);
        EXPECT_EQ(integer_in(copy, "SELECT count(*) FROM chunks"), chunks);
        on_demand_world again(copy);
        EXPECT_EQ(again.take_accounts(), (account_map{{"ann", hash}}));
        EXPECT_EQ(static_cast<std::int64_t>(again.take_places().size()), places);
    }
}

// Every row of the accounts table is hostile: a name no player can have, a hash no hash can be, more
// rows than a server keeps; each bound from both sides, and a refused file left as it was.
TEST_F(world_folder, hostile_accounts_are_refused_with_their_reason) {
    const std::string max_rows = std::to_string(max_kept_accounts);
    const auto rows = [](std::size_t count) {
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(count) + ") INSERT INTO accounts SELECT 'p' || i, '$h' FROM n";
    };
    const std::vector<row_case> cases{
        {"a name of 32 characters", "INSERT INTO accounts VALUES ('" + std::string(32, 'n') + "', '$h')", {}},
        {"a name of 33 characters", "INSERT INTO accounts VALUES ('" + std::string(33, 'n') + "', '$h')",
         {"damaged", "accounts table holds a name no player can have"}},
        {"a name with a control character", "INSERT INTO accounts VALUES ('bo' || char(10) || 'b', '$h')",
         {"accounts table holds a name no player can have"}},
        {"a hash of 127 characters", "INSERT INTO accounts VALUES ('ann', '" + std::string(127, 'h') + "')", {}},
        {"a hash of 128 characters", "INSERT INTO accounts VALUES ('ann', '" + std::string(128, 'h') + "')",
         {"damaged", "the account of ann holds no password hash"}},
        {"an empty hash", "INSERT INTO accounts VALUES ('ann', '')", {"the account of ann holds no password hash"}},
        {"a hash with a space", "INSERT INTO accounts VALUES ('ann', '$h h')", {"the account of ann holds no password hash"}},
        {"the most rows", rows(max_kept_accounts), {}},
        {"one row more than the most", rows(max_kept_accounts + 1),
         {"damaged", "accounts table has more than " + max_rows + " rows"}},
    };
    expect_held_or_refused(folder, "accounts.zib", cases,
                           [](on_demand_world& world) { return !world.take_accounts().empty(); });
}

// Every row of the places table is hostile: a name no player can have, a position that is no number or
// beyond the bound, more rows than a server keeps. Each bound from both sides; a refused file is left as
// it was, and a refused file of the previous format does not gain the table.
TEST_F(world_folder, hostile_places_are_refused_with_their_reason) {
    const std::string max_rows = std::to_string(max_kept_places);
    const auto rows = [](std::size_t count) {
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(count) + ") INSERT INTO places SELECT 'p' || i, 0.5, 9, 0.5 FROM n";
    };
    const std::vector<row_case> cases{
        {"a name of 1 character", "INSERT INTO places VALUES ('a', 0.5, 9, 0.5)", {}},
        {"a name of 32 characters", "INSERT INTO places VALUES ('" + std::string(32, 'n') + "', 1, 2, 3)", {}},
        {"a name of 33 characters",
         "INSERT INTO places VALUES ('" + std::string(33, 'n') + "', 1, 2, 3)",
         {"damaged", "places table holds a name no player can have"}},
        {"an empty name", "INSERT INTO places VALUES ('', 1, 2, 3)", {"name no player can have"}},
        {"a name that starts with a space", "INSERT INTO places VALUES (' bob', 1, 2, 3)", {"name no player can have"}},
        {"a name with a control character", "INSERT INTO places VALUES ('bo' || char(10) || 'b', 1, 2, 3)",
         {"name no player can have"}},
        {"a name of bytes beyond ASCII", "INSERT INTO places VALUES ('b' || char(233) || 'b', 1, 2, 3)",
         {"name no player can have"}},
        {"a coordinate at the bound", "INSERT INTO places VALUES ('edge', -1073741824, 1073741824.0, 0)", {}},
        {"a coordinate just past the bound", "INSERT INTO places VALUES ('edge', 1073741825.0, 0, 0)",
         {"damaged", "a place of edge holds values no game writes"}},
        {"a coordinate just past the negative bound", "INSERT INTO places VALUES ('edge', 0, 0, -1073741825)",
         {"a place of edge holds values no game writes"}},
        {"an infinite coordinate", "INSERT INTO places VALUES ('far', 0, 9e999, 0)",
         {"a place of far holds values no game writes"}},
        {"the most rows", rows(max_kept_places), {}},
        {"one row more than the most", rows(max_kept_places + 1),
         {"damaged", "places table has more than " + max_rows + " rows"}},
    };
    expect_held_or_refused(folder, "places.zib", cases,
                           [](on_demand_world& world) { return !world.take_places().empty(); });

    // The previous format: refused for what it holds, and left without the table.
    const fs::path old = folder / "old.zib";
    fs::copy_file(fs::path(ZIB_FUZZ_CORPUS) / "world_file" / "player_and_an_edit.zib", old);
    tamper(old, "UPDATE player SET x = 1e300");
    const auto before = snapshot(folder);
    EXPECT_THROW(on_demand_world{old}, world_file_error);
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_EQ(integer_in(old, "PRAGMA user_version"), 1);
}

// A world keeps its land: made of the land chosen, it reopens as that land whatever a later game's
// settings would choose, and only a land or seed insisted on (typed on the command line) that contradicts
// it is refused, naming both, the file left as it was. A seed keeps all its 64 bits.
TEST_F(world_folder, a_world_keeps_its_land_and_refuses_a_contradicting_choice) {
    const land natural{land_kind::natural, 5};
    const land_choice settings_say_classic{}; // what a settings file chose, nothing insisted on
    const struct {
        const char* name;
        land made;
        land_choice reopened;
        std::vector<std::string> says; // empty: opens as `made`
    } cases[] = {
        {"natural, reopened with no choice", natural, settings_say_classic, {}},
        {"natural, reopened insisting on the same", natural, {{}, land_kind::natural, 5}, {}},
        {"natural, reopened insisting on its kind only", natural, {{}, land_kind::natural, {}}, {}},
        {"natural with the largest seed", {land_kind::natural, ~std::uint64_t{0}}, {{}, {}, ~std::uint64_t{0}}, {}},
        {"natural with seed 2^63", {land_kind::natural, std::uint64_t{1} << 63}, {}, {}},
        {"classic, reopened insisting on classic", {}, {{}, land_kind::classic, {}}, {}},
        {"natural, the classic land insisted on",
         natural,
         {{}, land_kind::classic, {}},
         {"it is the natural land with seed 5; --land classic asks for another"}},
        {"natural, another seed insisted on",
         natural,
         {{}, {}, 6},
         {"it is the natural land with seed 5; --seed 6 asks for another"}},
        {"classic, the natural land insisted on",
         {},
         {{land_kind::natural, 9}, land_kind::natural, 9},
         {"it is the classic land; --land natural asks for another"}},
        {"classic, a seed insisted on", {}, {{}, {}, 0}, {"it is the classic land; --seed 0 asks for another"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "land.zib";
        fs::remove(file);
        {
            saved_world world(file, land_choice{c.made, {}, {}});
            EXPECT_EQ(world.land(), c.made);
        }
        EXPECT_EQ(integer_in(file, "PRAGMA user_version"), 4);
        EXPECT_EQ(integer_in(file, "SELECT value FROM meta WHERE key = 'land'"), static_cast<int>(c.made.kind));
        EXPECT_EQ(static_cast<std::uint64_t>(integer_in(file, "SELECT value FROM meta WHERE key = 'seed'")),
                  c.made.seed);
        EXPECT_EQ(integer_in(file, "SELECT value FROM meta WHERE key = 'terrain'"), generator_version(c.made.kind));
        const auto before = snapshot(folder);
        for (const bool on_demand : {false, true}) {
            try {
                const land opened = on_demand ? on_demand_world(file, c.reopened).land()
                                              : saved_world(file, c.reopened).land();
                EXPECT_TRUE(c.says.empty()) << "opened";
                EXPECT_EQ(opened, c.made);
            } catch (const world_file_error& error) {
                const std::string message = error.what();
                EXPECT_FALSE(c.says.empty()) << message;
                EXPECT_NE(message.find("The world file " + file.string() + " was not opened: "), std::string::npos)
                    << message;
                for (const std::string& part : c.says)
                    EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in: " << message;
                EXPECT_EQ(snapshot(folder), before);
            }
        }
    }
    // A new world is made of the fresh land even when nothing is insisted on, and the classic land
    // keeps no seed whatever it was handed.
    const fs::path fresh = folder / "fresh.zib";
    EXPECT_EQ(saved_world(fresh, land_choice{{land_kind::classic, 77}, {}, {}}).land(), land{});
    EXPECT_EQ(integer_in(fresh, "SELECT value FROM meta WHERE key = 'seed'"), 0);

    // The fuzzer's seed of a natural land, as the game's own code wrote it: its seed's top bit is set.
    const fs::path corpus_copy = folder / "natural.zib";
    fs::copy_file(fs::path(ZIB_FUZZ_CORPUS) / "world_file" / "natural.zib", corpus_copy);
    EXPECT_LT(integer_in(corpus_copy, "SELECT value FROM meta WHERE key = 'seed'"), 0);
    EXPECT_EQ(saved_world(corpus_copy).land(), (land{land_kind::natural, 0xfedcba9876543210u}));
}

// Worlds of the formats before the land was recorded are all the classic land of generator 1: they
// open as it with nothing written for it (version 3 stays 3), and insisting on another land refuses them
// untouched, before versions 1 and 2 would gain their tables.
TEST_F(world_folder, older_worlds_are_the_classic_land) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::int64_t version;
    } olders[] = {
        {"version 1", [](const fs::path& f) { fs::copy_file(fs::path(ZIB_FUZZ_CORPUS) / "world_file" / "player_and_an_edit.zib", f); }, 1},
        {"version 2", [](const fs::path& f) { fs::copy_file(fs::path(ZIB_FUZZ_CORPUS) / "world_file" / "places.zib", f); }, 2},
        {"version 3",
         a_world_then("DELETE FROM meta WHERE key IN ('land', 'seed'); UPDATE meta SET value = 3 WHERE key = "
                      "'format'; PRAGMA user_version=3"),
         3},
    };
    for (const auto& o : olders) {
        SCOPED_TRACE(o.name);
        const fs::path file = folder / (std::string(o.name) + ".zib");
        o.make(file);
        ASSERT_EQ(integer_in(file, "PRAGMA user_version"), o.version);
        const auto before = snapshot(folder);
        try {
            saved_world world(file, land_choice{{land_kind::natural, 3}, land_kind::natural, {}});
            ADD_FAILURE() << "opened";
        } catch (const world_file_error& error) {
            EXPECT_NE(std::string(error.what()).find("it is the classic land; --land natural asks for another"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_EQ(snapshot(folder), before);
        // What a settings file chose yields to the file.
        EXPECT_EQ(saved_world(file, land_choice{{land_kind::natural, 3}, {}, {}}).land(), land{});
        EXPECT_EQ(on_demand_world(file).land(), land{});
        EXPECT_EQ(integer_in(file, "PRAGMA user_version"), 3);
        EXPECT_EQ(integer_in(file, "SELECT count(*) FROM meta"), 2);
    }
}

// The meta table's land rows are hostile like any other: a land no game knows, a classic land with a
// seed, a generator of another version, rows missing or of another type. A refused file is left as it was.
TEST_F(world_folder, hostile_land_rows_are_refused_with_their_reason) {
    const auto natural_world = [](const std::string& sql) {
        return [sql](const fs::path& file) {
            { saved_world world(file, land_choice{{land_kind::natural, 5}, {}, {}}); }
            tamper(file, sql);
        };
    };
    const std::string natural_version = std::to_string(generator_version(land_kind::natural));
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> says;
    } cases[] = {
        {"a land no game knows", a_world_then("UPDATE meta SET value = 2 WHERE key = 'land'"),
         {"its land is number 2", "does not know", "newer game"}},
        {"a land of a huge number", a_world_then("UPDATE meta SET value = 4294967296 WHERE key = 'land'"),
         {"its land is number 4294967296"}},
        {"a negative land", a_world_then("UPDATE meta SET value = -1 WHERE key = 'land'"), {"its land is number -1"}},
        {"a classic land with a seed", a_world_then("UPDATE meta SET value = 5 WHERE key = 'seed'"),
         {"damaged", "classic land holds a seed"}},
        {"the classic land of another generator", a_world_then("UPDATE meta SET value = 2 WHERE key = 'terrain'"),
         {"its classic land comes from generator version 2", "this game's generator is version 1"}},
        {"the natural land of another generator",
         natural_world("UPDATE meta SET value = 999 WHERE key = 'terrain'"),
         {"its natural land comes from generator version 999", "this game's generator is version " + natural_version}},
        {"no seed row", a_world_then("DELETE FROM meta WHERE key = 'seed'"), {"damaged", "meta table does not match"}},
        {"no land row", a_world_then("DELETE FROM meta WHERE key = 'land'"), {"meta table does not match"}},
        {"an extra row", a_world_then("INSERT INTO meta VALUES ('height', 3)"), {"meta table does not match"}},
        {"land rows in a version 3 file", a_world_then("UPDATE meta SET value = 3 WHERE key = 'format'; PRAGMA user_version=3"),
         {"meta table does not match"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "land.zib";
        fs::remove(file);
        c.make(file);
        const auto before = snapshot(folder);
        try {
            on_demand_world world(file);
            EXPECT_TRUE(c.says.empty()) << "opened";
        } catch (const world_file_error& error) {
            const std::string message = error.what();
            EXPECT_FALSE(c.says.empty()) << message;
            for (const std::string& part : c.says)
                EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in: " << message;
        }
        EXPECT_EQ(snapshot(folder), before);
    }
}

// The fuzzer starts from these; a format change must bring new ones. Opened as copies: opening may
// write.
TEST_F(world_folder, fuzz_seeds_are_valid_worlds) {
    int count = 0;
    for (const auto& seed : fs::directory_iterator(fs::path(ZIB_FUZZ_CORPUS) / "world_file")) {
        SCOPED_TRACE(seed.path().string());
        const fs::path copy = folder / seed.path().filename();
        fs::copy_file(seed.path(), copy);
        EXPECT_NO_THROW(saved_world{copy});
        ++count;
    }
    EXPECT_GT(count, 0);
}

// Another process playing a world, its standard output read line by line; killed at the end if still
// running.
class game_process {
public:
    // The first argument must be the program's path, since posix_spawn does not search PATH.
    explicit game_process(const std::vector<std::string>& args) {
        int ends[2];
        // Close-on-exec keeps both pipe ends out of the child. The duplicate made as descriptor 1
        // does not inherit the flag, so it stays open there as standard output.
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        output_ = ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's writing end has to go: while it is open, read would not report the end of
        // the output after the child has ended.
        close(ends[1]);
        if (rc != 0) {
            // A constructor that throws gets no destructor call, so the reading end is closed by
            // hand.
            close(output_);
            throw std::runtime_error("cannot start " + args[0]);
        }
    }
    game_process(const game_process&) = delete;
    game_process& operator=(const game_process&) = delete;
    ~game_process() {
        // A process already waited for has pid_ set to 0, and the check keeps that value away from
        // kill, where 0 means the caller's own process group.
        if (pid_ > 0)
            kill_now();
        close(output_);
    }

    // The next line, or none once the output ends or the time is up.
    std::optional<std::string> line(milliseconds within = milliseconds(20'000)) {
        // Fixed once, so output trickling in without a newline cannot stretch the wait.
        const auto deadline = steady_clock::now() + within;
        for (;;) {
            // The buffer is searched before reading, because one read can bring several lines or
            // part of one: from "saved 1\nsav" the call returns "saved 1", and "sav" waits for its
            // rest. Text that never gets its newline is not returned.
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string one = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return one;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
            // poll waits for at most the time left and keeps the read below from blocking. At the
            // end of the output it reports ready as well, and read then returns 0.
            pollfd ready{output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t got = read(output_, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    void kill_now() {
        // SIGKILL cannot be caught, so the game gets no chance to flush or close. Waiting for it
        // afterwards means its file locks are gone when this returns. Call it only while pid_
        // holds a process.
        kill(pid_, SIGKILL);
        wait();
    }

    // The exit status, or -1 after a signal.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    int output_ = -1;
    std::string buffer_;
};

// Reads "saved i" lines until chunk `last` is saved, noting when each arrived (after the save itself).
void note_saves(game_process& game, int last, std::map<int, steady_clock::time_point>& when) {
    while (when.empty() || when.rbegin()->first < last) {
        const auto line = game.line();
        ASSERT_TRUE(line && line->starts_with("saved ")) << (line ? *line : "no more output");
        // The prefix is six characters long, so "saved 12" gives 12. With the time taken on
        // arrival, a save is at least as old as its entry says.
        when[std::stoi(line->substr(6))] = steady_clock::now();
    }
}

TEST_F(world_folder, a_second_game_is_refused_within_a_second_and_the_first_plays_on) {
    const fs::path file = folder / "world.zib";
    game_process first({WORLD_PLAYER, file.string(), "default", "plain"});
    std::map<int, steady_clock::time_point> saved;
    // Three reported saves show that the first game has the world open before the second one
    // tries.
    note_saves(first, 3, saved);

    const auto start = steady_clock::now();
    try {
        saved_world second(file);
        ADD_FAILURE() << "opened a world another game holds";
    } catch (const world_file_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find("another running game"), std::string::npos) << message;
        EXPECT_NE(message.find("The file was left as it was."), std::string::npos) << message;
    }
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));

    // The first goes on saving, and everything it saved a second or more before it was killed is in the
    // file, which opens: it passes the integrity check.
    note_saves(first, saved.rbegin()->first + 10, saved);
    // With saves numbered from 1 without gaps, 3 + 10 = 13 are noted by now, and each is at least
    // 1200 ms old at this moment, which gives the count expected at the end. The loop runs until
    // the moment has passed, so the real kill comes no earlier and no save is judged older than it
    // is.
    const auto killed = steady_clock::now() + milliseconds(1200);
    while (steady_clock::now() < killed)
        note_saves(first, saved.rbegin()->first + 1, saved);
    first.kill_now();
    saved_world after(file);
    int old_enough = 0;
    for (const auto& [i, when] : saved)
        if (killed - when >= milliseconds(1000)) {
            EXPECT_TRUE(after.has_chunk(chunk_coord(i, 0, 0))) << "chunk " << i;
            ++old_enough;
        }
    EXPECT_GE(old_enough, 13);
}

TEST_F(world_folder, flushed_edits_survive_a_kill_at_once) {
    const fs::path file = folder / "world.zib";
    {
        // A delay of an hour: only the flush can have written them.
        game_process game({WORLD_PLAYER, file.string(), "3600000", "flush"});
        std::map<int, steady_clock::time_point> saved;
        note_saves(game, 5, saved);
    }
    saved_world after(file);
    for (int i = 1; i <= 5; ++i) {
        data_chunk chunk;
        ASSERT_TRUE(after.restore_chunk(chunk_coord(i, 0, 0), chunk)) << "chunk " << i;
        EXPECT_EQ(chunk.get(intra_chunk_coord(0, 0, 0)), cube_template("red_cube"));
    }
}

// A game killed while it made a new world leaves a file with pages and a log of the unfinished
// transaction: the next game rolls it back and starts the new world, instead of refusing the file.
TEST_F(world_folder, a_world_whose_making_was_cut_short_starts_anew) {
    const fs::path file = folder / "world.zib";
    // The child leaves through _exit, which runs no destructors or exit handlers, so it also does
    // not flush output buffers copied from the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As the game makes a world, in the journal mode it makes it in, with a cache so small that
        // pages reach the file before the commit that never comes.
        sqlite3* db = nullptr;
        // 200000 random bytes fill about 49 pages of 4096 bytes, far beyond a cache of one page,
        // so SQLite has to write pages out in the middle of the transaction. Status 2 tells the
        // parent that this setup failed.
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db,
                         "PRAGMA cache_size=1; BEGIN EXCLUSIVE; PRAGMA application_id=1514816051; "
                         "CREATE TABLE a(x); INSERT INTO a VALUES (randomblob(200000));",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            _exit(2);
        _exit(0); // no commit, no close: what a kill leaves
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without pages in the file, this would only repeat the start from an empty file.
    ASSERT_GT(fs::file_size(file), 0u);
    saved_world reopened(file);
    EXPECT_FALSE(reopened.player());
    data_chunk chunk;
    EXPECT_FALSE(reopened.restore_chunk(chunk_coord(0, 0, 0), chunk));
}

TEST_F(world_folder, a_failed_save_is_reported_and_leaves_a_whole_file) {
    const fs::path file = folder / "world.zib";
    game_process game({WORLD_PLAYER, file.string(), "100", "full"});
    // The room is full after a few dozen large chunks.
    std::optional<std::string> line;
    // Stops at the failure line, at the end of the output or after 100 lines; the assertion below
    // tells the first from the other two. The count is tested first, so no further line is read
    // once it is used up.
    for (int lines = 0; lines < 100 && (line = game.line()) && !line->starts_with("failure: "); ++lines)
        ;
    ASSERT_TRUE(line && line->starts_with("failure: ")) << "no failure reported";
    EXPECT_NE(line->find("The world file " + file.string() + " could not be saved: "), std::string::npos)
        << *line;
    // The game must end by itself with status 0 after its report; death by a signal would give -1.
    EXPECT_EQ(game.wait(), 0);
    // Opening applies the checks that refuse damaged files, so a save left half done would show
    // here.
    EXPECT_NO_THROW(saved_world{file});
}

} // namespace
