#pragma once
// One open SQLite connection, closed when the object goes. Not locked: its owner serializes
// calls (RecordStore does, with its own mutex).
#include <cstdint>
#include <string>

#include "SqliteStatement.h"

struct sqlite3;

namespace KelmorToolSet {

class SqliteDatabase {
public:
    // Opens (creating when missing) the file at `path` for reading and writing, with the
    // given busy time-out. Throws SqliteError. A log this connection starts afresh is cut
    // back to kLogSizeLimit: a reader that held its snapshot for long makes the log grow by
    // all that was written meanwhile, and it would keep that size for good.
    // ReadOnly opens a file that must exist, and writes nothing to it (a report reads the
    // store beside the stations that write it).
    enum class Access { ReadWrite, ReadOnly };
    SqliteDatabase(const std::string& path, int busyTimeoutMs, Access access = Access::ReadWrite);
    static constexpr int64_t kLogSizeLimit = 4 * 1024 * 1024;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs statements that return nothing the caller needs. Throws SqliteError.
    void Execute(const std::string& sql);
    SqliteStatement Prepare(const std::string& sql);
    // A pragma's single value, e.g. PragmaText("journal_mode=WAL") -> "wal".
    std::string PragmaText(const std::string& pragma);
    int64_t LastInsertId() const;
    int Changes() const;
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace KelmorToolSet
