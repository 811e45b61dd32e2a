#include "RecordSchema.h"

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

}  // namespace

const std::vector<SchemaStep>& RecordSchemaSteps()
{
    static const std::vector<SchemaStep> steps = {CreateUpgrades};
    return steps;
}

}  // namespace KelmorToolSet
