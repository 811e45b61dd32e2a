#include "CentralSchema.h"

#include <string>
#include <vector>

namespace KelmorToolSet {

namespace {

// Step i takes the database from version i to i + 1; a new version is one more step at the
// end. Other systems read `upgrades`: add columns, never rename or drop one. Each step is a
// list of statements, `S.` standing for the schema (an administrator's session runs them with
// its search path pinned to pg_catalog, so every object of ours is named with its schema).
const std::vector<std::vector<const char*>>& Steps()
{
    static const std::vector<std::vector<const char*>> steps = {
        // Version 1. Times are real time stamps here, so other systems can compute with them.
        {R"(
        CREATE TABLE S.upgrades (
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
         "CREATE INDEX upgrades_started_at ON S.upgrades (started_at)",
         "CREATE INDEX upgrades_software ON S.upgrades (software_version, started_at)"},
        // Version 2: which unit a row was for (NULL when not known, as in rows sent before).
        // Asking for a unit looks at unit_id and scanned_code: each has an index.
        {"ALTER TABLE S.upgrades ADD COLUMN port_label text, ADD COLUMN unit_id text, ADD COLUMN scanned_code text",
         "CREATE INDEX upgrades_unit_id ON S.upgrades (unit_id)",
         "CREATE INDEX upgrades_scanned_code ON S.upgrades (scanned_code)"},
        // Version 3: the station job a row was made under (NULL without a job, as in rows sent
        // before). A hash is asked for in either case: the index is on its lower-case form.
        {"ALTER TABLE S.upgrades ADD COLUMN job_name text, ADD COLUMN job_sha256 text",
         "CREATE INDEX upgrades_job_sha256 ON S.upgrades (lower(job_sha256))"},
        // Version 4: the login that delivered each row, filled in by the server, so a station
        // cannot name another. Rows delivered before are marked '' (no role has that name):
        // every station could rewrite the table then, so no login can be vouched for. Nothing
        // asks by login yet: no index.
        {"ALTER TABLE S.upgrades ADD COLUMN submitted_by text NOT NULL DEFAULT ''",
         "ALTER TABLE S.upgrades ALTER COLUMN submitted_by SET DEFAULT session_user"},
        // Version 5: how many entries the file or package offered had (NULL in rows sent
        // before: not known), so a unit that took part of a package is never read as done.
        {"ALTER TABLE S.upgrades ADD COLUMN entry_count bigint"},
        // Version 6: a row is the login's that delivered it. The key takes the login in, so a
        // row is judged a duplicate only against the caller's own rows: rows another login put
        // under a station's name and store, before logins were bound to stations, can never
        // hold that station's real rows back. Which stations each login may add rows for is
        // the administrator's table (central init --grant LOGIN --station NAME).
        {"ALTER TABLE S.upgrades DROP CONSTRAINT IF EXISTS upgrades_pkey",
         "ALTER TABLE S.upgrades ADD CONSTRAINT upgrades_pkey PRIMARY KEY (station, id, store_id, submitted_by)",
         "CREATE TABLE S.upgradetool_logins (login text NOT NULL, station text NOT NULL, "
         "PRIMARY KEY (login, station))"},
        // Version 7: the process id of the program run that wrote each row (NULL in rows sent
        // before), so a central report splits a station's program runs as a local one does.
        {"ALTER TABLE S.upgrades ADD COLUMN pid bigint"},
    };
    return steps;
}

// `statement` with each "S." naming `schema` (a quoted identifier).
std::string InSchema(const std::string& statement, const std::string& schema)
{
    std::string text;
    for (std::size_t at = 0; at < statement.size(); ++at) {
        const bool marker = statement.compare(at, 2, "S.") == 0 && (at == 0 || statement[at - 1] == ' ');
        text += marker ? schema : std::string(1, statement[at]);
    }
    return text;
}

// The tool's table `name`, in `schema` when one is given, else as the login's path finds it.
std::string TableName(const std::string& schema, const char* name)
{
    return schema.empty() ? std::string(name) : schema + "." + name;
}

}  // namespace

int CentralSchemaVersion()
{
    return static_cast<int>(Steps().size());
}

int FoundCentralSchemaVersion(PgConnection& db, PgConnection::Clock::time_point deadline, const std::string& schema)
{
    const std::string table = TableName(schema, "upgradetool_schema");
    const PgResult found = db.Execute("SELECT to_regclass($1) IS NOT NULL", {table}, deadline);
    if (found.Text(0, 0) != "t")
        return 0;
    const PgResult version = db.Execute("SELECT coalesce(max(version), 0) FROM " + table, deadline);
    return static_cast<int>(version.Number(0, 0));
}

void BringCentralSchemaForward(PgConnection& db, int found, const std::string& schema,
                               PgConnection::Clock::time_point deadline)
{
    if (found >= CentralSchemaVersion())
        return;
    const std::string versions = TableName(schema, "upgradetool_schema");
    // Made with the first version only: for a table already there the server sends a notice.
    if (found == 0)
        db.Execute("CREATE TABLE IF NOT EXISTS " + versions + " (version integer NOT NULL)", deadline);
    for (int version = found; version < CentralSchemaVersion(); ++version)
        for (const char* statement : Steps()[static_cast<std::size_t>(version)])
            db.Execute(InSchema(statement, schema), deadline);
    db.Execute("DELETE FROM " + versions, deadline);
    db.Execute("INSERT INTO " + versions + " (version) VALUES ($1::integer)", {std::to_string(CentralSchemaVersion())},
               deadline);
}

void CheckCentralSchemaForStation(PgConnection& db, PgConnection::Clock::time_point deadline)
{
    // One look at what this login may do, so a login nobody gave the station role hears that
    // rather than the server's "permission denied" on the first table it touches.
    const PgResult access = db.Execute(
        "SELECT session_user, to_regclass('upgradetool_schema') IS NOT NULL, "
        "coalesce(has_table_privilege(to_regclass('upgradetool_schema'), 'SELECT'), false), "
        "coalesce(has_any_column_privilege(to_regclass('upgrades'), 'INSERT'), false)",
        deadline);
    const std::string login = access.Text(0, 0);
    const std::string grant = "an administrator runs upgradectl central init ADMIN_URL --grant " + login +
                              " --station NAME";
    if (access.Text(0, 1) == "t" && access.Text(0, 2) != "t")
        throw CentralError("central database " + db.ShownUrl() + ": login " + login +
                           " may not use the tool's tables (" + grant + ")");
    const int found = access.Text(0, 1) == "t" ? FoundCentralSchemaVersion(db, deadline) : 0;
    if (found < CentralSchemaVersion())
        throw CentralError("central database " + db.ShownUrl() + ": " +
                           (found == 0 ? std::string("the tool's tables are not made there yet")
                                       : "its tables are at schema " + std::to_string(found)) +
                           ", this station writes schema " + std::to_string(CentralSchemaVersion()) +
                           " (an administrator runs upgradectl central init ADMIN_URL once)");
    if (found > CentralSchemaVersion())
        throw CentralError("central database " + db.ShownUrl() + ": it was made by a newer version of the tool (schema " +
                           std::to_string(found) + ", this one knows " + std::to_string(CentralSchemaVersion()) + ")");
    if (access.Text(0, 3) != "t")
        throw CentralError("central database " + db.ShownUrl() + ": login " + login + " may not add rows there (" +
                           grant + ")");
}

bool ReadableCentralTable(PgConnection& db, PgConnection::Clock::time_point deadline)
{
    // A database where the tables are not made yet holds no rows, rather than no table.
    if (db.Execute("SELECT to_regclass('upgrades') IS NOT NULL", deadline).Text(0, 0) != "t")
        return false;
    const int found = FoundCentralSchemaVersion(db, deadline);
    if (found < CentralSchemaVersion())
        throw CentralError("central database " + db.ShownUrl() + ": its table was made by an older version of the " +
                           "tool (schema " + std::to_string(found) + ", this one reads " +
                           std::to_string(CentralSchemaVersion()) +
                           "); an administrator brings it forward with upgradectl central init ADMIN_URL");
    return true;
}

}  // namespace KelmorToolSet
