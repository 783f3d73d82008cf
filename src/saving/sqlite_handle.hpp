#pragma once
// RAII owners of SQLite's connection and statement, and the few calls made through them, each turning a
// failure into an sqlite_failure with SQLite's code and message for the caller to put in words.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace world_save {

struct sqlite_failure : std::runtime_error {
    int code; // primary result code (SQLITE_BUSY, SQLITE_CORRUPT, ...)
    sqlite_failure(int code, const std::string& message) : std::runtime_error(message), code(code & 0xff) {}
};

struct sqlite_close {
    // close_v2: the connection goes even if a statement outlives it by mistake.
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct sqlite_finalize {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using sqlite_connection = std::unique_ptr<sqlite3, sqlite_close>;
using sqlite_statement = std::unique_ptr<sqlite3_stmt, sqlite_finalize>;

inline sqlite_failure failure_of(sqlite3* db) {
    return sqlite_failure(sqlite3_errcode(db), sqlite3_errmsg(db));
}

inline sqlite_connection open_connection(const std::string& file, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    sqlite_connection db(raw); // owned even when the open failed: SQLite hands out a handle to close
    if (rc != SQLITE_OK)
        throw db ? failure_of(db.get()) : sqlite_failure(rc, sqlite3_errstr(rc));
    return db;
}

inline sqlite_statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw failure_of(db);
    return sqlite_statement(raw);
}

// True while a row is there to read; false once the statement is done.
inline bool step(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw failure_of(sqlite3_db_handle(statement));
}

// Runs SQL text of one or more statements, discarding any rows.
inline void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw failure_of(db);
}

// The single integer a pragma such as page_count answers.
inline std::int64_t pragma_integer(sqlite3* db, const char* sql) {
    const sqlite_statement statement = prepare(db, sql);
    if (!step(statement.get()))
        throw sqlite_failure(SQLITE_ERROR, std::string("no answer to ") + sql);
    return sqlite3_column_int64(statement.get(), 0);
}

} // namespace world_save
