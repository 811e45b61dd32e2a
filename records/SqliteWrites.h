#pragma once
// Writing a file that other programs write too: a call that meets another program's lock is
// tried again a few times (each try already waits the connection's busy time-out), and a
// write runs as one transaction taken at once, so it cannot deadlock halfway against another
// writer and is retried whole. Used by whoever owns the connection, on its thread.
#include <chrono>
#include <sqlite3.h>
#include <thread>

#include "SqliteDatabase.h"
#include "SqliteError.h"

namespace KelmorToolSet {

// With a busy time-out of a few seconds per try, a write outlasts half a minute of others'
// writing before it gives up.
constexpr int kSqliteWriteAttempts = 6;

inline bool IsSqliteBusy(const SqliteError& error)
{
    return error.Code() == SQLITE_BUSY || error.Code() == SQLITE_LOCKED;
}

// Runs `body` until it succeeds; rethrows the SqliteError that is not "busy", or the last one.
template <typename Body>
void RetryWhileBusy(Body body)
{
    for (int attempt = 1;; ++attempt) {
        try {
            body();
            return;
        } catch (const SqliteError& error) {
            if (!IsSqliteBusy(error) || attempt == kSqliteWriteAttempts)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
}

// `body` inside BEGIN IMMEDIATE ... COMMIT, rolled back when it throws; retried whole while busy.
template <typename Body>
void WriteTransaction(SqliteDatabase& db, Body body)
{
    RetryWhileBusy([&] {
        db.Execute("BEGIN IMMEDIATE");
        try {
            body();
            db.Execute("COMMIT");
        } catch (...) {
            if (!sqlite3_get_autocommit(db.Handle()))
                sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    });
}

}  // namespace KelmorToolSet
