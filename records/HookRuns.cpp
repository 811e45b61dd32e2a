/*
 * Creates the hook_runs table and appends rows to it through a connection that the first Add opens
 * and later ones reuse. An SQLite failure drops that connection and reaches the caller as
 * RecordStoreError; the failed row is not tried again here.
 */
#include "HookRuns.h"

#include "RecordStoreError.h"
#include "SqliteDatabase.h"

namespace KelmorToolSet {

namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

// Runs once per store: without IF NOT EXISTS, a second run fails on the existing table.
void AddHookRunsTable(SqliteDatabase& db)
{
    db.Execute(R"(
        CREATE TABLE hook_runs (
            id INTEGER PRIMARY KEY,
            upgrade_id INTEGER,
            port TEXT NOT NULL,
            hook TEXT NOT NULL,
            started_at TEXT NOT NULL,
            duration_ms INTEGER,
            outcome TEXT NOT NULL,
            exit_status INTEGER,
            message TEXT NOT NULL DEFAULT ''
        );
        CREATE INDEX hook_runs_upgrade ON hook_runs (upgrade_id);
    )");
}

HookRunLog::HookRunLog(std::string path) : path_(std::move(path)) {}

HookRunLog::~HookRunLog() = default;

void HookRunLog::Add(const HookRunRow& row)
{
    try {
        // If opening throws, db_ stays empty and the next Add tries again.
        if (!db_)
            db_ = std::make_unique<SqliteDatabase>(path_, kBusyTimeoutMs);
        SqliteStatement insert = db_->Prepare(
            "INSERT INTO hook_runs (upgrade_id, port, hook, started_at, duration_ms, outcome, exit_status, message) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // An empty optional is stored as NULL, which keeps "no exit status" apart from status 0.
        const auto bindOptional = [&insert](int index, const std::optional<int64_t>& value) {
            if (value)
                insert.Bind(index, *value);
            else
                insert.BindNull(index);
        };
        bindOptional(1, row.upgradeId);
        insert.Bind(2, row.port);
        insert.Bind(3, row.hook);
        insert.Bind(4, row.startedAt);
        bindOptional(5, row.durationMs);
        insert.Bind(6, row.outcome);
        bindOptional(7, row.exitStatus);
        insert.Bind(8, row.message);
        insert.Step();
    } catch (const SqliteError& error) {
        // The statement was destroyed on leaving the try block, so none outlives its connection.
        db_.reset();  // opened afresh next time
        throw RecordStoreError(path_, "write", error);
    }
}

}  // namespace KelmorToolSet
