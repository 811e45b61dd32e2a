#pragma once
// The SQL behind the store's questions, from the column table: a filter's conditions
// (RecordFilterTerms) with their values bound in the same pass, statements whose values are
// named parameters (":started_at") bound from a Record by the names the statement holds, and
// a row of `upgrades` read back into a Record by the same list of columns it was selected by.
#include <string>
#include <vector>

#include "RecordFields.h"
#include "RecordFilterTerms.h"
#include "RecordTypes.h"
#include "SqliteStatement.h"

namespace KelmorToolSet {

// "SELECT <every stored column> FROM upgrades", in the order ReadRecord reads them.
const std::string& SelectColumnsSql();
// SELECT of every stored column, newest first, with the filter's conditions and limit.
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
// Binds the filter's values in the order the statements above number them, its limit and
// offset last.
void BindRecordFilter(SqliteStatement& statement, const RecordFilter& filter);
// Binds `values` to parameters `first`, `first` + 1, …; returns the number after the last.
int BindFilterValues(SqliteStatement& statement, const std::vector<FilterValue>& values, int first = 1);
// Binds every parameter ":column" of the statement to `record`'s value of that stored column
// (NULL for nullopt). Throws std::logic_error for a parameter that names no column.
void BindRecordValues(SqliteStatement& statement, const Record& record);
// The row the statement stands on (one made by SelectColumnsSql).
Record ReadRecord(const SqliteStatement& statement);
// Reads the statement's columns 0, 1, … as `columns` into `record`, in place (RecordColumn::assign).
void ReadColumns(const SqliteStatement& statement, const std::vector<const RecordColumn*>& columns, Record& record);

}  // namespace KelmorToolSet
