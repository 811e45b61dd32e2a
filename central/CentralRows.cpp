#include "CentralRows.h"

#include "Utf8Text.h"
#include "records/RecordFields.h"
#include "records/RecordFilterTerms.h"
#include "records/RecordQuery.h"

namespace KelmorToolSet {

namespace {

// What makes an array parameter's text the column's type.
std::string ArrayCast(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer: return "::bigint[]";
    case ColumnKind::Time: return "::timestamptz[]";
    case ColumnKind::Text: break;
    }
    return "::text[]";
}

std::string ColumnList()
{
    std::string list;
    for (const RecordColumn& column : CentralColumns())
        list += (list.empty() ? "" : ", ") + std::string(column.name);
    return list;
}

// Times as the local store writes them: "2026-12-15T07:16:13.123Z".
std::string IsoText(const char* column)
{
    return std::string("to_char(") + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

// SELECT of every central column in table order, times in the local store's form (the
// rows are ordered by the real time stamps: name them upgrades.started_at), then the login
// that delivered the row.
std::string SelectCentralColumns()
{
    std::string list;
    for (const RecordColumn& column : CentralColumns()) {
        list += list.empty() ? "SELECT " : ", ";
        list += column.kind == ColumnKind::Time ? IsoText(column.name) : std::string(column.name);
    }
    return list + ", submitted_by FROM upgrades";
}

// Conditions numbered from $1, as CentralFilterParams orders the values.
std::string WhereClause(const RecordFilter& filter)
{
    return WhereSql(RecordFilterTerms(filter), SqlDialect::Postgres);
}

int FilterParamCount(const RecordFilter& filter)
{
    return static_cast<int>(CentralFilterParams(filter).size());
}

// A value as a parameter's text: numbers in decimal, texts as the server takes them.
std::optional<std::string> ParamText(const FieldValue& value)
{
    if (const auto* number = std::get_if<int64_t>(&value))
        return std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value))
        return ValidUtf8(*text);
    return std::nullopt;
}

// One column of `rows` as an array's text: each value quoted (its quotes and backslashes
// escaped), NULL bare.
std::string ArrayLiteral(const std::vector<Record>& rows, const RecordColumn& column)
{
    std::string array = "{";
    for (const Record& row : rows) {
        if (array.size() > 1)
            array += ',';
        const std::optional<std::string> text = ParamText(column.get(row));
        if (!text) {
            array += "NULL";
            continue;
        }
        array += '"';
        for (const char c : *text) {
            if (c == '"' || c == '\\')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + "}";
}

// A value as SelectCentralSql returns it: text, a number for integer columns.
FieldValue CentralValue(const std::optional<std::string>& text, ColumnKind kind)
{
    if (!text)
        return {};
    if (kind == ColumnKind::Integer)
        return static_cast<int64_t>(std::stoll(*text));
    return *text;
}

// A local value as the central table holds it once sent, in the form SelectCentralSql reads it back.
FieldValue SentValue(const FieldValue& value, ColumnKind kind)
{
    const auto* text = std::get_if<std::string>(&value);
    if (!text || kind == ColumnKind::Integer)
        return value;
    if (kind == ColumnKind::Time) {
        const std::optional<RecordClock::time_point> time = ParseIsoTime(*text, TimeBound::Start);
        return time ? FormatIsoTime(*time) : *text;
    }
    return ValidUtf8(*text);
}

}  // namespace

std::string InsertRowsSql()
{
    const std::string names = ColumnList();
    std::string arrays;
    int next = 2;  // $1 is the store's identity
    for (const RecordColumn& column : CentralColumns())
        arrays += (arrays.empty() ? "$" : ", $") + std::to_string(next++) + ArrayCast(column.kind);
    // One array a column, taken apart again by unnest: the statement is short and the same for
    // every batch, so the server reads no more text than the values. A key this login delivered
    // already keeps its row (submitted_by is the server's: this login); RETURNING names the rows
    // that went in.
    return "INSERT INTO upgrades (store_id, " + names + ") SELECT $1::uuid, " + names + " FROM unnest(" + arrays +
           ") AS batch(" + names + ") ON CONFLICT (station, id, store_id, submitted_by) DO NOTHING RETURNING station, id";
}

PgConnection::Params InsertRowsParams(const std::string& storeIdentity, const std::vector<Record>& rows)
{
    PgConnection::Params params;
    params.reserve(1 + CentralColumns().size());
    params.emplace_back(storeIdentity);
    for (const RecordColumn& column : CentralColumns())
        params.emplace_back(ArrayLiteral(rows, column));
    return params;
}

std::string SelectStoredRowsSql()
{
    // The server shows a station only the rows its own login delivered; a login that may also
    // read every row still compares with its own.
    return SelectCentralColumns() +
           " WHERE store_id = $1::uuid AND id = ANY($2::bigint[]) AND submitted_by = session_user::text";
}

PgConnection::Params StoredRowsParams(const std::string& storeIdentity, const std::vector<int64_t>& ids)
{
    std::string array;
    for (int64_t id : ids)
        array += (array.empty() ? "{" : ",") + std::to_string(id);
    return {storeIdentity, array.empty() ? "{}" : array + "}"};
}

bool SameAsSent(const Record& local, const Record& stored)
{
    for (const RecordColumn& column : CentralColumns())
        if (SentValue(column.get(local), column.kind) != column.get(stored))
            return false;
    return true;
}

std::string SelectCentralSql(const RecordFilter& filter)
{
    std::string sql = SelectCentralColumns() + WhereClause(filter) + " ORDER BY upgrades.started_at DESC, station, id DESC";
    if (filter.limit)
        sql += " LIMIT $" + std::to_string(FilterParamCount(filter)) + "::bigint";
    return sql;
}

std::string SummarizeCentralSql(const RecordFilter& filter)
{
    RecordFilter unlimited = filter;
    unlimited.limit.reset();
    // Counted as the local store counts (SummarizeRecordsSql): tries of units, a package's
    // earlier entries nowhere, rows without entry_count by the most entries their file shows.
    return "WITH picked AS (SELECT started_at, station, port, result, entry_index, entry_count, file_sha256 "
           "FROM upgrades" +
           WhereClause(unlimited) +
           "), offered AS (SELECT file_sha256, max(entry_index) + 1 AS entries FROM picked GROUP BY file_sha256) "
           "SELECT to_char(started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD') AS day, station, port, " +
           SummaryCountsSql("coalesce(entry_count, entries)") +
           " FROM picked JOIN offered USING (file_sha256) GROUP BY day, station, port ORDER BY day DESC, station, port";
}

PgConnection::Params CentralFilterParams(const RecordFilter& filter)
{
    // Values are compared with what the table holds, which went in as valid UTF-8.
    PgConnection::Params params;
    for (const FilterValue& value : TermValues(RecordFilterTerms(filter)))
        params.push_back(ParamText(value.value));
    if (filter.limit)
        params.emplace_back(std::to_string(*filter.limit));
    return params;
}

std::string CentralWhereSql(const RecordFilter& filter)
{
    return WhereClause(filter);
}

Record ReadCentralRecord(const PgResult& result, int row)
{
    Record record;
    int index = 0;
    for (const RecordColumn& column : CentralColumns()) {
        column.set(record, CentralValue(result.Value(row, index), column.kind));
        ++index;
    }
    record.submittedBy = result.Text(row, index);
    return record;
}

}  // namespace KelmorToolSet
