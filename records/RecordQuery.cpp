#include "RecordQuery.h"

namespace KelmorToolSet {

namespace {

const char* const kSelectColumns =
    "SELECT id, started_at, ended_at, station, program, version, port, file_path, file_sha256, "
    "entry_index, entry_id, software_version, data_type_name, result, bytes_sent, duration_ms, "
    "invalid_frames, receiver_text FROM upgrades";

std::string WhereClause(const RecordFilter& filter)
{
    std::string where = " WHERE 1";
    if (filter.since)
        where += " AND started_at >= ?";
    if (filter.until)
        where += " AND started_at <= ?";
    if (!filter.ports.empty()) {
        where += " AND port IN (?";
        for (std::size_t i = 1; i < filter.ports.size(); ++i)
            where += ", ?";
        where += ")";
    }
    if (!filter.stations.empty()) {
        where += " AND station IN (?";
        for (std::size_t i = 1; i < filter.stations.size(); ++i)
            where += ", ?";
        where += ")";
    }
    if (filter.result)
        where += " AND result = ?";
    if (filter.id)
        where += " AND id = ?";
    return where;
}

}  // namespace

std::string SelectRecordsSql(const RecordFilter& filter)
{
    std::string sql = kSelectColumns + WhereClause(filter) + " ORDER BY started_at DESC, id DESC";
    if (filter.limit)
        sql += filter.offset ? " LIMIT ? OFFSET ?" : " LIMIT ?";
    return sql;
}

std::string CountRecordsSql(const RecordFilter& filter)
{
    return "SELECT count(*) FROM upgrades" + WhereClause(filter);
}

std::string SelectUnsentSql()
{
    // Written so that the partial index upgrades_unforwarded serves it.
    return std::string(kSelectColumns) + " WHERE forwarded_at IS NULL AND result <> 'running' ORDER BY id LIMIT ?";
}

std::string SummarizeRecordsSql(const RecordFilter& filter)
{
    return "SELECT substr(started_at, 1, 10) AS day, port, "
           "SUM(result = 'ok'), SUM(result = 'failed'), SUM(result NOT IN ('ok', 'failed')) "
           "FROM upgrades" +
           WhereClause(filter) + " GROUP BY day, port ORDER BY day DESC, port";
}

void BindRecordFilter(SqliteStatement& statement, const RecordFilter& filter)
{
    int index = 1;
    if (filter.since)
        statement.Bind(index++, FormatIsoTime(*filter.since));
    if (filter.until)
        statement.Bind(index++, FormatIsoTime(*filter.until));
    for (const std::string& port : filter.ports)
        statement.Bind(index++, port);
    for (const std::string& station : filter.stations)
        statement.Bind(index++, station);
    if (filter.result)
        statement.Bind(index++, std::string(ResultName(*filter.result)));
    if (filter.id)
        statement.Bind(index++, *filter.id);
    if (filter.limit) {
        statement.Bind(index++, *filter.limit);
        if (filter.offset)
            statement.Bind(index++, *filter.offset);
    }
}

Record ReadRecord(const SqliteStatement& statement)
{
    Record r;
    r.id = statement.Int(0);
    r.startedAt = statement.Text(1);
    r.endedAt = statement.OptionalText(2);
    r.station = statement.Text(3);
    r.program = statement.Text(4);
    r.version = statement.Text(5);
    r.port = statement.Text(6);
    r.filePath = statement.Text(7);
    r.fileSha256 = statement.Text(8);
    r.entryIndex = statement.Int(9);
    r.entryId = statement.Int(10);
    r.softwareVersion = statement.Text(11);
    r.dataTypeName = statement.Text(12);
    r.result = statement.Text(13);
    r.bytesSent = statement.Int(14);
    r.durationMs = statement.OptionalInt(15);
    r.invalidFrames = statement.Int(16);
    r.receiverText = statement.Text(17);
    return r;
}

}  // namespace KelmorToolSet
