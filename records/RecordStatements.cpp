#include "RecordStatements.h"

#include "LeftBetweenEntries.h"
#include "RecordQuery.h"

namespace KelmorToolSet {

const std::string& InsertRowSql()
{
    static const std::string sql =
        "INSERT INTO upgrades (started_at, station, program, version, port, file_path, file_sha256, entry_index, "
        "entry_id, software_version, data_type_name, result, pid, process_start, port_label, unit_id, scanned_code, "
        "job_name, job_sha256, entry_count) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'running', ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)";
    return sql;
}

// The duration is the front end's monotonic one when it has it (?8), else it comes from the
// stored start, so it is right whichever object began the row. A unit id left unbound (NULL)
// keeps the one NameUnit wrote while the attempt ran.
const std::string& FinishRowSql()
{
    static const std::string sql =
        "UPDATE upgrades SET ended_at = ?1, result = ?2, bytes_sent = ?3, invalid_frames = ?4, receiver_text = ?5, "
        "duration_ms = coalesce(?8, max(0, CAST(round((julianday(?1) - julianday(started_at)) * 86400000.0) AS "
        "INTEGER))), "
        "unit_id = coalesce(?7, unit_id) "
        "WHERE id = ?6";
    return sql;
}

// A row sent is never changed.
const std::string& AddTextAfterResultSql()
{
    static const std::string sql = "UPDATE upgrades SET receiver_text = substr(receiver_text || ?1, -16384) "
                                   "WHERE id = ?2 AND forwarded_at IS NULL AND result <> 'running'";
    return sql;
}

const std::string& NameUnitSql()
{
    static const std::string sql = "UPDATE upgrades SET unit_id = ?1 WHERE id = ?2";
    return sql;
}

const std::string& SelectRowByIdSql()
{
    static const std::string sql = SelectColumnsSql() + " WHERE id = ?1";
    return sql;
}

// A unit's own rows are few however long the history: the question starts from them (each
// side of the OR has an index of its own), the newest as the store took them. The unary + keeps SQLite from starting from the
// index on (result, started_at) instead, which would read every earlier ok row of every unit.
const std::string& EarlierOkSql()
{
    static const std::string sql =
        "SELECT coalesce(ended_at, started_at) FROM upgrades "
        "WHERE (unit_id = ?1 OR scanned_code = ?1) AND +result = 'ok' AND +entry_index = ?3 "
        "AND lower(file_sha256) = lower(?2) AND +started_at < ?4 "
        "ORDER BY id DESC LIMIT 1";
    return sql;
}

// Written as the partial index upgrades_running is (schema version 6), so that it serves it.
const std::string& RunningRowsSql()
{
    static const std::string sql =
        "SELECT id, pid, process_start FROM upgrades WHERE result = 'running' AND station = ?1";
    return sql;
}

const std::string& MarkInterruptedSql()
{
    static const std::string sql = "UPDATE upgrades SET result = 'interrupted' WHERE id = ?1 AND result = 'running'";
    return sql;
}

// The partial index upgrades_unforwarded holds only the rows not yet sent, in id order.
const std::string& UnsentAfterSql()
{
    static const std::string sql = SelectColumnsSql() + " WHERE forwarded_at IS NULL AND id > ?1 ORDER BY id LIMIT ?2";
    return sql;
}

const std::string& UnsentAmongSql()
{
    static const std::string sql =
        SelectColumnsSql() + " WHERE id IN (SELECT value FROM json_each(?1)) AND forwarded_at IS NULL ORDER BY id";
    return sql;
}

const std::string& OldestUnsentSql()
{
    static const std::string sql =
        "SELECT coalesce(ended_at, started_at) FROM upgrades "
        "WHERE forwarded_at IS NULL AND result <> 'running' AND id >= ?1 ORDER BY id LIMIT 1";
    return sql;
}

const std::string& UnsentCountSql()
{
    static const std::string sql = "SELECT unsent FROM forwarding_backlog";
    return sql;
}

const std::string& MarkSentSql()
{
    static const std::string sql = "UPDATE upgrades SET forwarded_at = ?1 WHERE id = ?2";
    return sql;
}

std::vector<NamedSql> PerRowStatements()
{
    std::vector<NamedSql> statements = {
        {"begin a row", InsertRowSql()},
        {"finish a row", FinishRowSql()},
        {"name a row's unit", NameUnitSql()},
        {"add text after a row's result", AddTextAfterResultSql()},
        {"read a row back", SelectRowByIdSql()},
        {"earlier ok of a unit", EarlierOkSql()},
        {"running rows of a station", RunningRowsSql()},
        {"mark a row interrupted", MarkInterruptedSql()},
        {"unsent rows after an id", UnsentAfterSql()},
        {"unsent rows among ids", UnsentAmongSql()},
        {"oldest unsent row", OldestUnsentSql()},
        {"unsent count", UnsentCountSql()},
        {"mark a row sent", MarkSentSql()},
    };
    for (const std::string& sql : LeftBetweenEntriesSql())
        statements.push_back({"at open, a unit left between entries", sql});
    return statements;
}

}  // namespace KelmorToolSet
