#include "RecordQuery.h"

#include <stdexcept>

#include "RecordFields.h"

namespace KelmorToolSet {

// SELECT of every stored column, in table order: ReadRecord reads them in that order.
const std::string& SelectColumnsSql()
{
    static const std::string sql = [] {
        std::string list;
        for (const RecordColumn& column : StoredColumns())
            list += (list.empty() ? "SELECT " : ", ") + std::string(column.name);
        return list + " FROM upgrades";
    }();
    return sql;
}

namespace {

FieldView ColumnView(const SqliteStatement& statement, int index, const RecordColumn& column)
{
    // NULL is asked about only where it is a value: a column that is NOT NULL never holds it.
    if (column.nullable && statement.IsNull(index))
        return {};
    if (column.kind == ColumnKind::Integer)
        return statement.Int(index);
    return statement.TextView(index);
}

void BindValue(SqliteStatement& statement, int index, const FieldValue& value)
{
    if (const auto* number = std::get_if<int64_t>(&value))
        statement.Bind(index, *number);
    else if (const auto* text = std::get_if<std::string>(&value))
        statement.Bind(index, *text);
    else
        statement.BindNull(index);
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
    return WhereSql(RecordFilterTerms(filter), SqlDialect::Sqlite);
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

int BindFilterValues(SqliteStatement& statement, const std::vector<FilterValue>& values, int first)
{
    int index = first;
    for (const FilterValue& value : values)
        BindValue(statement, index++, value.value);
    return index;
}

void BindRecordFilter(SqliteStatement& statement, const RecordFilter& filter)
{
    int index = BindFilterValues(statement, TermValues(RecordFilterTerms(filter)));
    if (filter.limit) {
        statement.Bind(index++, *filter.limit);
        if (filter.offset)
            statement.Bind(index++, *filter.offset);
    }
}

void BindRecordValues(SqliteStatement& statement, const Record& record)
{
    for (int index = 1; index <= statement.ParameterCount(); ++index) {
        const std::string name = statement.ParameterName(index);
        if (name.size() < 2 || name[0] != ':')
            throw std::logic_error("a record statement's parameter " + std::to_string(index) + " names no column");
        BindValue(statement, index, ColumnNamed(std::string_view(name).substr(1)).get(record));
    }
}

void ReadColumns(const SqliteStatement& statement, const std::vector<const RecordColumn*>& columns, Record& record)
{
    int index = 0;
    for (const RecordColumn* column : columns) {
        column->assign(record, ColumnView(statement, index, *column));
        ++index;
    }
}

Record ReadRecord(const SqliteStatement& statement)
{
    Record record;
    int index = 0;
    for (const RecordColumn& column : StoredColumns()) {
        column.assign(record, ColumnView(statement, index, column));
        ++index;
    }
    return record;
}

}  // namespace KelmorToolSet
