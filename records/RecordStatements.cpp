#include "RecordStatements.h"

#include <string_view>

#include "LeftBetweenEntries.h"
#include "RecordFields.h"
#include "RecordQuery.h"

namespace KelmorToolSet {

namespace {

// "a = :a, b = :b": each column takes the value the Record bound to the statement holds.
std::string Assignments(const std::vector<const char*>& columns)
{
    std::string list;
    for (const char* name : columns)
        list += (list.empty() ? "" : ", ") + std::string(ColumnNamed(name).name) + " = :" + name;
    return list;
}

}  // namespace

// Every stored column but the id the table gives, each bound from the Record by its name.
const std::string& InsertRowSql()
{
    static const std::string sql = [] {
        std::string names, values;
        for (const RecordColumn& column : StoredColumns()) {
            if (std::string_view(column.name) == "id")
                continue;
            names += (names.empty() ? "" : ", ") + std::string(column.name);
            values += (values.empty() ? ":" : ", :") + std::string(column.name);
        }
        return "INSERT INTO upgrades (" + names + ") VALUES (" + values + ")";
    }();
    return sql;
}

// The duration is the front end's monotonic one when it has it, else it comes from the stored
// start, so it is right whichever object began the row. A unit id left NULL keeps the one
// NameUnit wrote while the attempt ran.
const std::string& FinishRowSql()
{
    static const std::string sql =
        "UPDATE upgrades SET " + Assignments({"ended_at", "result", "bytes_sent", "invalid_frames", "receiver_text"}) +
        ", duration_ms = coalesce(:duration_ms, max(0, CAST(round((julianday(:ended_at) - julianday(started_at)) * "
        "86400000.0) AS INTEGER))), unit_id = coalesce(:unit_id, unit_id) WHERE id = :id";
    return sql;
}

// A row sent is never changed.
const std::string& AddTextAfterResultSql()
{
    static const std::string sql = "UPDATE upgrades SET receiver_text = substr(receiver_text || :receiver_text, -16384) "
                                   "WHERE id = :id AND forwarded_at IS NULL AND result <> 'running'";
    return sql;
}

const std::string& NameUnitSql()
{
    static const std::string sql = "UPDATE upgrades SET " + Assignments({"unit_id"}) + " WHERE id = :id";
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
