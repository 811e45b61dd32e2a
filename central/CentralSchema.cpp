#include "CentralSchema.h"

#include <vector>

namespace KelmorToolSet {

namespace {

// Step i takes the database from version i to i + 1; a new version is one more step at the
// end. Other systems read `upgrades`: add columns, never rename or drop one.
// Each step is a list of statements.
const std::vector<std::vector<const char*>>& Steps()
{
    static const std::vector<std::vector<const char*>> steps = {
        // Version 1. Times are real time stamps here, so other systems can compute with them.
        {R"(
        CREATE TABLE upgrades (
            station          text NOT NULL,
            store_id         uuid NOT NULL,
            id               bigint NOT NULL,
            started_at       timestamptz NOT NULL,
            ended_at         timestamptz,
            program          text NOT NULL,
            version          text NOT NULL,
            port             text NOT NULL,
            file_path        text NOT NULL,
            file_sha256      text NOT NULL,
            entry_index      bigint NOT NULL,
            entry_id         bigint NOT NULL,
            software_version text NOT NULL,
            data_type_name   text NOT NULL,
            result           text NOT NULL,
            bytes_sent       bigint NOT NULL,
            duration_ms      bigint,
            invalid_frames   bigint NOT NULL,
            receiver_text    text NOT NULL,
            received_at      timestamptz NOT NULL DEFAULT now(),
            PRIMARY KEY (station, id, store_id)
        ))",
         "CREATE INDEX upgrades_started_at ON upgrades (started_at)",
         "CREATE INDEX upgrades_software ON upgrades (software_version, started_at)"},
        // Version 2: which unit a row was for (NULL when not known, as in rows sent before).
        // Asking for a unit looks at unit_id and scanned_code: each has an index.
        {"ALTER TABLE upgrades ADD COLUMN port_label text, ADD COLUMN unit_id text, ADD COLUMN scanned_code text",
         "CREATE INDEX upgrades_unit_id ON upgrades (unit_id)",
         "CREATE INDEX upgrades_scanned_code ON upgrades (scanned_code)"},
        // Version 3: the station job a row was made under (NULL without a job, as in rows sent
        // before). A hash is asked for in either case: the index is on its lower-case form.
        {"ALTER TABLE upgrades ADD COLUMN job_name text, ADD COLUMN job_sha256 text",
         "CREATE INDEX upgrades_job_sha256 ON upgrades (lower(job_sha256))"},
    };
    return steps;
}

// Any fixed number: it names the lock that keeps two migrations apart.
const char* const kMigrationLock = "SELECT pg_advisory_xact_lock(7306524178013)";

void Migrate(PgConnection& db, PgConnection::Clock::time_point deadline)
{
    db.Execute(kMigrationLock, deadline);
    // Another station may have migrated while this one waited for the lock.
    const int found = FoundCentralSchemaVersion(db, deadline);
    if (found >= CentralSchemaVersion())
        return;
    // Made with the first version only: for a table already there the server sends a notice,
    // which libpq prints on standard error.
    if (found == 0)
        db.Execute("CREATE TABLE IF NOT EXISTS upgradetool_schema (version integer NOT NULL)", deadline);
    for (int version = found; version < CentralSchemaVersion(); ++version)
        for (const char* statement : Steps()[static_cast<std::size_t>(version)])
            db.Execute(statement, deadline);
    db.Execute("DELETE FROM upgradetool_schema", deadline);
    db.Execute("INSERT INTO upgradetool_schema (version) VALUES ($1::integer)",
               {std::to_string(CentralSchemaVersion())}, deadline);
}

}  // namespace

int CentralSchemaVersion()
{
    return static_cast<int>(Steps().size());
}

int FoundCentralSchemaVersion(PgConnection& db, PgConnection::Clock::time_point deadline)
{
    const PgResult table = db.Execute("SELECT to_regclass('upgradetool_schema') IS NOT NULL", deadline);
    if (table.Text(0, 0) != "t")
        return 0;
    const PgResult version = db.Execute("SELECT coalesce(max(version), 0) FROM upgradetool_schema", deadline);
    return static_cast<int>(version.Number(0, 0));
}

bool ReadableCentralTable(PgConnection& db, PgConnection::Clock::time_point deadline)
{
    // A database no station has forwarded to yet holds no rows, rather than no table.
    if (db.Execute("SELECT to_regclass('upgrades') IS NOT NULL", deadline).Text(0, 0) != "t")
        return false;
    // A station of this version brings an older table forward the first time it forwards there.
    const int found = FoundCentralSchemaVersion(db, deadline);
    if (found < CentralSchemaVersion())
        throw CentralError("central database " + db.ShownUrl() + ": its table was made by an older version of the " +
                           "tool (schema " + std::to_string(found) + ", this one reads " +
                           std::to_string(CentralSchemaVersion()) +
                           "); it is brought forward when a station of this version forwards there");
    return true;
}

void EnsureCentralSchema(PgConnection& db, PgConnection::Clock::time_point deadline)
{
    // A current schema needs no lock and no right to create tables.
    int found = FoundCentralSchemaVersion(db, deadline);
    if (found == CentralSchemaVersion())
        return;
    if (found < CentralSchemaVersion()) {
        db.Execute("BEGIN", deadline);
        try {
            Migrate(db, deadline);
            db.Execute("COMMIT", deadline);
        } catch (...) {
            // A connection that failed mid-way is dropped by its owner; one that is fine
            // must not stay inside the failed transaction.
            try {
                db.Execute("ROLLBACK", deadline);
            } catch (const CentralError&) {
            }
            throw;
        }
        found = FoundCentralSchemaVersion(db, deadline);
    }
    if (found > CentralSchemaVersion())
        throw CentralError("central database " + db.ShownUrl() + ": it was made by a newer version of the tool (schema " +
                           std::to_string(found) + ", this one knows " + std::to_string(CentralSchemaVersion()) + ")");
}

}  // namespace KelmorToolSet
