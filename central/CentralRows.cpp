#include "CentralRows.h"

#include "Utf8Text.h"

namespace KelmorToolSet {

namespace {

// Each row's parameters, with the casts that make their text values the column's type.
const std::vector<const char*> kRowCasts = {
    "",             // station
    "::bigint",     // id
    "::timestamptz", "::timestamptz",
    "", "", "", "", "",             // program, version, port, file_path, file_sha256
    "::bigint", "::bigint",         // entry_index, entry_id
    "", "", "",                     // software_version, data_type_name, result
    "::bigint", "::bigint", "::bigint",  // bytes_sent, duration_ms, invalid_frames
    "",                             // receiver_text
};

const char* const kInsertColumns =
    "INSERT INTO upgrades (store_id, station, id, started_at, ended_at, program, version, port, file_path, "
    "file_sha256, entry_index, entry_id, software_version, data_type_name, result, bytes_sent, duration_ms, "
    "invalid_frames, receiver_text) VALUES ";

// Times as the local store writes them: "2026-12-15T07:16:13.123Z".
std::string IsoText(const char* column)
{
    return std::string("to_char(") + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

// Conditions numbered from $1, as CentralFilterParams orders the values.
std::string WhereClause(const RecordFilter& filter)
{
    int next = 1;
    const auto param = [&next](const char* cast) { return "$" + std::to_string(next++) + cast; };
    const auto anyOf = [&](const char* column, std::size_t count) {
        std::string list = std::string(" AND ") + column + " IN (";
        for (std::size_t i = 0; i < count; ++i)
            list += (i ? ", " : "") + param("");
        return list + ")";
    };
    std::string where = " WHERE true";
    if (filter.since)
        where += " AND started_at >= " + param("::timestamptz");
    if (filter.until)
        where += " AND started_at <= " + param("::timestamptz");
    if (!filter.ports.empty())
        where += anyOf("port", filter.ports.size());
    if (!filter.stations.empty())
        where += anyOf("station", filter.stations.size());
    if (filter.result)
        where += " AND result = " + param("");
    if (filter.id)
        where += " AND id = " + param("::bigint");
    return where;
}

int FilterParamCount(const RecordFilter& filter)
{
    return static_cast<int>(CentralFilterParams(filter).size());
}

std::optional<std::string> OptionalNumber(const std::optional<int64_t>& number)
{
    return number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt;
}

}  // namespace

std::string InsertRowsSql(std::size_t rows)
{
    std::string sql = kInsertColumns;
    int next = 2;  // $1 is the store's identity
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row ? ", ($1::uuid" : "($1::uuid";
        for (const char* cast : kRowCasts)
            sql += ", $" + std::to_string(next++) + cast;
        sql += ")";
    }
    return sql + " ON CONFLICT (station, id, store_id) DO NOTHING";
}

PgConnection::Params InsertRowsParams(const std::string& storeIdentity, const std::vector<Record>& rows)
{
    PgConnection::Params params;
    params.reserve(1 + rows.size() * kRowCasts.size());
    params.emplace_back(storeIdentity);
    for (const Record& r : rows) {
        params.emplace_back(ValidUtf8(r.station));
        params.emplace_back(std::to_string(r.id));
        params.emplace_back(r.startedAt);
        params.emplace_back(r.endedAt);
        for (const std::string* text : {&r.program, &r.version, &r.port, &r.filePath, &r.fileSha256})
            params.emplace_back(ValidUtf8(*text));
        params.emplace_back(std::to_string(r.entryIndex));
        params.emplace_back(std::to_string(r.entryId));
        for (const std::string* text : {&r.softwareVersion, &r.dataTypeName, &r.result})
            params.emplace_back(ValidUtf8(*text));
        params.emplace_back(std::to_string(r.bytesSent));
        params.emplace_back(OptionalNumber(r.durationMs));
        params.emplace_back(std::to_string(r.invalidFrames));
        params.emplace_back(ValidUtf8(r.receiverText));
    }
    return params;
}

std::string SelectCentralSql(const RecordFilter& filter)
{
    std::string sql = "SELECT id, " + IsoText("started_at") + ", " + IsoText("ended_at") +
                      ", station, program, version, port, file_path, file_sha256, entry_index, entry_id, "
                      "software_version, data_type_name, result, bytes_sent, duration_ms, invalid_frames, "
                      "receiver_text FROM upgrades" +
                      WhereClause(filter) + " ORDER BY upgrades.started_at DESC, station, id DESC";
    if (filter.limit)
        sql += " LIMIT $" + std::to_string(FilterParamCount(filter)) + "::bigint";
    return sql;
}

std::string SummarizeCentralSql(const RecordFilter& filter)
{
    RecordFilter unlimited = filter;
    unlimited.limit.reset();
    return "SELECT to_char(started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD') AS day, station, port, "
           "count(*) FILTER (WHERE result = 'ok'), count(*) FILTER (WHERE result = 'failed'), "
           "count(*) FILTER (WHERE result NOT IN ('ok', 'failed')) FROM upgrades" +
           WhereClause(unlimited) + " GROUP BY day, station, port ORDER BY day DESC, station, port";
}

PgConnection::Params CentralFilterParams(const RecordFilter& filter)
{
    PgConnection::Params params;
    if (filter.since)
        params.emplace_back(FormatIsoTime(*filter.since));
    if (filter.until)
        params.emplace_back(FormatIsoTime(*filter.until));
    for (const std::string& port : filter.ports)
        params.emplace_back(port);
    for (const std::string& station : filter.stations)
        params.emplace_back(station);
    if (filter.result)
        params.emplace_back(std::string(ResultName(*filter.result)));
    if (filter.id)
        params.emplace_back(std::to_string(*filter.id));
    if (filter.limit)
        params.emplace_back(std::to_string(*filter.limit));
    return params;
}

Record ReadCentralRecord(const PgResult& result, int row)
{
    Record r;
    r.id = result.Number(row, 0);
    r.startedAt = result.Text(row, 1);
    r.endedAt = result.Value(row, 2);
    r.station = result.Text(row, 3);
    r.program = result.Text(row, 4);
    r.version = result.Text(row, 5);
    r.port = result.Text(row, 6);
    r.filePath = result.Text(row, 7);
    r.fileSha256 = result.Text(row, 8);
    r.entryIndex = result.Number(row, 9);
    r.entryId = result.Number(row, 10);
    r.softwareVersion = result.Text(row, 11);
    r.dataTypeName = result.Text(row, 12);
    r.result = result.Text(row, 13);
    r.bytesSent = result.Number(row, 14);
    if (const auto ms = result.Value(row, 15))
        r.durationMs = std::stoll(*ms);
    r.invalidFrames = result.Number(row, 16);
    r.receiverText = result.Text(row, 17);
    return r;
}

}  // namespace KelmorToolSet
