#include "RecordSchema.h"

#include "HookRuns.h"

namespace KelmorToolSet {

namespace {

// Version 1: one row per entry sent to one receiver. `pid` and `process_start` tell whether
// the program that wrote a `running` row still runs (a process id alone may be reused).
void CreateUpgrades(SqliteDatabase& db)
{
    db.Execute(R"(
        CREATE TABLE upgrades (
            id               INTEGER PRIMARY KEY,
            started_at       TEXT NOT NULL,
            ended_at         TEXT,
            station          TEXT NOT NULL,
            program          TEXT NOT NULL,
            version          TEXT NOT NULL,
            port             TEXT NOT NULL,
            file_path        TEXT NOT NULL,
            file_sha256      TEXT NOT NULL,
            entry_index      INTEGER NOT NULL,
            entry_id         INTEGER NOT NULL,
            software_version TEXT NOT NULL,
            data_type_name   TEXT NOT NULL,
            result           TEXT NOT NULL,
            bytes_sent       INTEGER NOT NULL DEFAULT 0,
            duration_ms      INTEGER,
            invalid_frames   INTEGER NOT NULL DEFAULT 0,
            receiver_text    TEXT NOT NULL DEFAULT '',
            pid              INTEGER NOT NULL,
            process_start    TEXT NOT NULL DEFAULT ''
        );
        CREATE INDEX upgrades_started_at ON upgrades (started_at);
        CREATE INDEX upgrades_port ON upgrades (port, started_at);
        CREATE INDEX upgrades_result ON upgrades (result, started_at);
    )");
}

// Version 2: forwarding to a central database. `forwarded_at` is when the central database
// took a finished row (NULL: not yet); the partial index keeps finding the unsent rows quick
// however long the history. `store_info` holds the store's identity, a random UUID made
// once: with the station and the row's id it keys the row centrally, so two stores on one
// host never claim the same key. Rows of older stores start unsent and go out in turn.
void AddForwarding(SqliteDatabase& db)
{
    db.Execute(R"(
        ALTER TABLE upgrades ADD COLUMN forwarded_at TEXT;
        CREATE INDEX upgrades_unforwarded ON upgrades (id) WHERE forwarded_at IS NULL;
        CREATE TABLE store_info (
            name  TEXT PRIMARY KEY,
            value TEXT NOT NULL
        );
        INSERT INTO store_info (name, value)
            SELECT 'identity', substr(h, 1, 8) || '-' || substr(h, 9, 4) || '-4' || substr(h, 14, 3) || '-' ||
                               substr('89ab', 1 + (unicode(substr(h, 17, 1)) % 4), 1) || substr(h, 18, 3) || '-' ||
                               substr(h, 21, 12)
            FROM (SELECT lower(hex(randomblob(16))) AS h);
    )");
}

// Version 3: which unit a row was for. `port_label` is the fixture slot the port is named
// for, `unit_id` what the receiver said it is, `scanned_code` the label the operator scanned;
// each NULL when not known, which is what rows of older stores keep. "What happened to unit
// 4711" asks by either of the last two at once; an index on each lets SQLite answer the OR
// from both instead of reading the whole history.
void AddUnits(SqliteDatabase& db)
{
    db.Execute(R"(
        ALTER TABLE upgrades ADD COLUMN port_label TEXT;
        ALTER TABLE upgrades ADD COLUMN unit_id TEXT;
        ALTER TABLE upgrades ADD COLUMN scanned_code TEXT;
        CREATE INDEX upgrades_unit_id ON upgrades (unit_id);
        CREATE INDEX upgrades_scanned_code ON upgrades (scanned_code);
    )");
}

// Version 4: the station job a row was made under, so that each unit traces back to the
// exact configuration it was loaded with: `job_name` as the job calls itself, `job_sha256`
// the job file's own SHA-256. Both NULL for rows made without a job, which is what rows of
// older stores keep. A hash is asked for in either case: the index is on its lower-case form,
// which is how the question is written.
void AddJob(SqliteDatabase& db)
{
    db.Execute(R"(
        ALTER TABLE upgrades ADD COLUMN job_name TEXT;
        ALTER TABLE upgrades ADD COLUMN job_sha256 TEXT;
        CREATE INDEX upgrades_job_sha256 ON upgrades (lower(job_sha256));
    )");
}

// Version 5: how many entries the file or package offered had, so a unit that took entry 0
// of two and left is never read as done. NULL in older rows: not known.
void AddEntryCount(SqliteDatabase& db)
{
    db.Execute("ALTER TABLE upgrades ADD COLUMN entry_count INTEGER;");
}

// Version 6: what a station asks for every unit and every row stays as quick as the history
// grows. The rows still running (the sweep at open) get an index of their own, so that it
// never reads a result's history. How many finished rows wait to be sent is a figure the store
// keeps as rows change (`forwarding_backlog`, one row), so that a forwarder that shows it
// never counts a week's backlog again before every batch; counted once here.
void AddRunningRowsAndBacklog(SqliteDatabase& db)
{
    db.Execute(R"(
        CREATE INDEX upgrades_running ON upgrades (station) WHERE result = 'running';
        CREATE TABLE forwarding_backlog (unsent INTEGER NOT NULL);
        INSERT INTO forwarding_backlog (unsent)
            SELECT count(*) FROM upgrades WHERE forwarded_at IS NULL AND result <> 'running';
        CREATE TRIGGER upgrades_backlog_insert AFTER INSERT ON upgrades
            WHEN new.forwarded_at IS NULL AND new.result <> 'running'
        BEGIN
            UPDATE forwarding_backlog SET unsent = unsent + 1;
        END;
        CREATE TRIGGER upgrades_backlog_update AFTER UPDATE OF result, forwarded_at ON upgrades
            WHEN (old.forwarded_at IS NULL AND old.result <> 'running') <>
                 (new.forwarded_at IS NULL AND new.result <> 'running')
        BEGIN
            UPDATE forwarding_backlog
                SET unsent = unsent + (CASE WHEN new.forwarded_at IS NULL AND new.result <> 'running' THEN 1 ELSE -1 END);
        END;
        CREATE TRIGGER upgrades_backlog_delete AFTER DELETE ON upgrades
            WHEN old.forwarded_at IS NULL AND old.result <> 'running'
        BEGIN
            UPDATE forwarding_backlog SET unsent = unsent - 1;
        END;
    )");
}

}  // namespace

const std::vector<SchemaStep>& RecordSchemaSteps()
{
    static const std::vector<SchemaStep> steps = {CreateUpgrades, AddForwarding, AddUnits, AddJob, AddEntryCount,
                                                  AddRunningRowsAndBacklog, AddHookRunsTable};
    return steps;
}

}  // namespace KelmorToolSet
