#include "RecordQuery.h"

#include "RecordFields.h"

namespace KelmorToolSet {

// SELECT of every interface column, in table order: ReadRecord reads them by position.
const std::string& SelectColumnsSql()
{
    static const std::string sql = [] {
        std::string list;
        for (const RecordColumn& column : RecordColumns())
            list += (list.empty() ? "SELECT " : ", ") + std::string(column.name);
        return list + " FROM upgrades";
    }();
    return sql;
}

namespace {

FieldValue ColumnValue(const SqliteStatement& statement, int index, const RecordColumn& column)
{
    // NULL is asked about only where it is a value: a column that is NOT NULL never holds it.
    if (column.nullable && statement.IsNull(index))
        return {};
    if (column.kind == ColumnKind::Integer)
        return statement.Int(index);
    return statement.Text(index);
}

// 'a', 'b': words the store writes itself, never the user's.
std::string QuotedList(const std::vector<std::string>& words)
{
    std::string list;
    for (const std::string& word : words)
        list += (list.empty() ? "'" : ", '") + word + "'";
    return list;
}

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
    // Each side of the OR has an index of its own (schema version 3).
    if (filter.unit)
        where += " AND (unit_id = ? OR scanned_code = ?)";
    if (filter.softwareVersion)
        where += " AND software_version = ?";
    // A hash copied from elsewhere may be in capitals; the store writes lower case.
    if (filter.fileSha256)
        where += " AND lower(file_sha256) = lower(?)";
    // Written as the index on the job's hash is (schema version 4), so that it serves it.
    if (filter.jobSha256)
        where += " AND lower(job_sha256) = lower(?)";
    if (filter.id)
        where += " AND id = ?";
    return where;
}

}  // namespace

std::string SelectRecordsSql(const RecordFilter& filter)
{
    // Newest attempt first, by the order the store took them in: a wall clock stepped back
    // between two rows does not turn them round.
    std::string sql = SelectColumnsSql() + WhereClause(filter) + " ORDER BY id DESC";
    if (filter.limit)
        sql += filter.offset ? " LIMIT ? OFFSET ?" : " LIMIT ?";
    return sql;
}

std::string RecordFilterWhereSql(const RecordFilter& filter)
{
    return WhereClause(filter);
}

std::string CountRecordsSql(const RecordFilter& filter)
{
    return "SELECT count(*) FROM upgrades" + WhereClause(filter);
}

std::string SummaryCountsSql(const std::string& entriesOffered)
{
    const std::string ok = QuotedList(ResultNamesOf(UnitOutcome::Ok));
    const std::string failed = QuotedList(ResultNamesOf(UnitOutcome::Failed));
    // An ok row of an entry before the last counts nowhere: the unit's try goes on in the next
    // entry's row, or in the row that says why that entry was never taken.
    return "SUM(CASE WHEN result IN (" + ok + ") AND entry_index + 1 >= " + entriesOffered + " THEN 1 ELSE 0 END), " +
           "SUM(CASE WHEN result IN (" + failed + ") THEN 1 ELSE 0 END), " +
           "SUM(CASE WHEN result NOT IN (" + ok + ", " + failed + ") THEN 1 ELSE 0 END)";
}

std::string SummarizeRecordsSql(const RecordFilter& filter)
{
    // Rows written before the store knew entry_count say nothing of it: the most entries any
    // row of the same file shows (among those counted) stands in for it.
    return "WITH picked AS (SELECT started_at, port, result, entry_index, entry_count, file_sha256 FROM upgrades" +
           WhereClause(filter) +
           "), offered AS (SELECT file_sha256, max(entry_index) + 1 AS entries FROM picked GROUP BY file_sha256) "
           "SELECT substr(started_at, 1, 10) AS day, port, " +
           SummaryCountsSql("coalesce(entry_count, entries)") +
           " FROM picked JOIN offered USING (file_sha256) GROUP BY day, port ORDER BY day DESC, port";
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
    if (filter.unit) {
        statement.Bind(index++, *filter.unit);
        statement.Bind(index++, *filter.unit);
    }
    if (filter.softwareVersion)
        statement.Bind(index++, *filter.softwareVersion);
    if (filter.fileSha256)
        statement.Bind(index++, *filter.fileSha256);
    if (filter.jobSha256)
        statement.Bind(index++, *filter.jobSha256);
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
    Record record;
    int index = 0;
    for (const RecordColumn& column : RecordColumns()) {
        column.set(record, ColumnValue(statement, index, column));
        ++index;
    }
    return record;
}

}  // namespace KelmorToolSet
