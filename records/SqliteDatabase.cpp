#include "SqliteDatabase.h"

#include <sqlite3.h>
#include <string>

#include "SqliteError.h"

namespace KelmorToolSet {

SqliteDatabase::SqliteDatabase(const std::string& path, int busyTimeoutMs, Access access)
{
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        const SqliteError error(db_ ? sqlite3_extended_errcode(db_) : code, db_ ? sqlite3_system_errno(db_) : 0,
                                db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
        sqlite3_close(db_);
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // A setting of this connection alone: it takes no lock and cannot fail on a busy file.
    sqlite3_exec(db_, ("PRAGMA journal_size_limit = " + std::to_string(kLogSizeLimit)).c_str(), nullptr, nullptr,
                 nullptr);
}

SqliteDatabase::~SqliteDatabase()
{
    // A statement may outlive its database object: the connection then closes once the last
    // one is finalized, rather than staying open for good.
    sqlite3_close_v2(db_);
}

void SqliteDatabase::Execute(const std::string& sql)
{
    char* message = nullptr;
    const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (code == SQLITE_OK)
        return;
    const SqliteError error(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_),
                            message ? message : sqlite3_errstr(code));
    sqlite3_free(message);
    throw error;
}

SqliteStatement SqliteDatabase::Prepare(const std::string& sql)
{
    return SqliteStatement(db_, sql);
}

std::string SqliteDatabase::PragmaText(const std::string& pragma)
{
    SqliteStatement statement(db_, "PRAGMA " + pragma);
    return statement.Step() ? statement.Text(0) : std::string();
}

int64_t SqliteDatabase::LastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDatabase::Changes() const
{
    return sqlite3_changes(db_);
}

}  // namespace KelmorToolSet
