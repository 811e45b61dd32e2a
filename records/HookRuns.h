#pragma once
// The record of the factory's hooks: one row in `hook_runs` per hook run (or not run), beside
// the `upgrades` rows of the unit it ran for. Written on the hook runner's thread through a
// connection of its own, so that neither the records writer nor a line waits for it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace KelmorToolSet {

class SqliteDatabase;

struct HookRunRow {
    std::optional<int64_t> upgradeId;  // the unit's row in `upgrades`; empty: none
    std::string port;
    std::string hook;                  // "on_unit_start", "on_unit_end"
    std::string startedAt;             // FormatIsoTime form
    std::optional<int64_t> durationMs; // empty when it never ran
    std::string outcome;               // "ok", "failed", "timed-out", "signalled", "cannot-start", "not-run"
    std::optional<int64_t> exitStatus; // when it exited
    std::string message;               // the first line of its error output, or why it did not run
};

// The schema step that adds the table (records/RecordSchema.cpp lists it).
void AddHookRunsTable(SqliteDatabase& db);

class HookRunLog {
public:
    // The store at `path`, opened by the first Add (the records store made it and its schema).
    explicit HookRunLog(std::string path);
    ~HookRunLog();
    HookRunLog(const HookRunLog&) = delete;
    HookRunLog& operator=(const HookRunLog&) = delete;

    // Adds `row`. Throws RecordStoreError. One thread at a time.
    void Add(const HookRunRow& row);

private:
    std::string path_;
    std::unique_ptr<SqliteDatabase> db_;
};

}  // namespace KelmorToolSet
