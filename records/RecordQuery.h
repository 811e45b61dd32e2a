#pragma once
// The SQL behind the store's questions: a filter turned into a WHERE clause with numbered
// parameters, and a row of `upgrades` read back into a Record.
#include <string>

#include "RecordTypes.h"
#include "SqliteStatement.h"

namespace KelmorToolSet {

// "SELECT <every interface column> FROM upgrades", in the order ReadRecord reads them.
const std::string& SelectColumnsSql();
// SELECT of every interface column, newest first, with the filter's conditions and limit.
std::string SelectRecordsSql(const RecordFilter& filter);
// " WHERE …" of the filter's conditions (limit and offset aside), for a SELECT of other
// columns; BindRecordFilter binds its parameters.
std::string RecordFilterWhereSql(const RecordFilter& filter);
// SELECT count(*) of the rows the filter selects, limit and offset aside.
std::string CountRecordsSql(const RecordFilter& filter);
// SELECT day, port, ok, failed, other grouped by UTC day and port, newest day first: each a
// count of tries of units, as SummaryRow says.
std::string SummarizeRecordsSql(const RecordFilter& filter);
// The three counts of a summary (ok, failed, other) as SQL that SQLite and PostgreSQL both
// read, over rows with `result`, `entry_index` and an expression `entriesOffered` for how many
// entries the row's file had. The words of each outcome are those of OutcomeOf.
std::string SummaryCountsSql(const std::string& entriesOffered);
// Binds the filter's values in the order both statements above number them.
void BindRecordFilter(SqliteStatement& statement, const RecordFilter& filter);
// The row the statement stands on (one made by SelectRecordsSql).
Record ReadRecord(const SqliteStatement& statement);

}  // namespace KelmorToolSet
