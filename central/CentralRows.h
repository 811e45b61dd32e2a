#pragma once
// The SQL between local records and the central `upgrades` table: a batch of one store's
// rows going in, and the records questions (the same filters as the local store's, across
// stations) coming out. Values always travel as parameters $1, $2, ...
#include <cstddef>
#include <string>
#include <vector>

#include "PgConnection.h"
#include "records/RecordTypes.h"

namespace KelmorToolSet {

// INSERT of a batch of one store's rows, however many; a row this login delivered already is
// left as it is. Returns (station, id) of each row that went in.
std::string InsertRowsSql();
// The parameters of InsertRowsSql: the store's identity, then each column's values as an array.
PgConnection::Params InsertRowsParams(const std::string& storeIdentity, const std::vector<Record>& rows);
// SELECT of one store's rows by id that this login delivered, read as SelectCentralSql's rows are.
std::string SelectStoredRowsSql();
PgConnection::Params StoredRowsParams(const std::string& storeIdentity, const std::vector<int64_t>& ids);
// Whether `stored`, read back centrally, holds what sending `local` puts there.
bool SameAsSent(const Record& local, const Record& stored);

// SELECT of the central columns and submitted_by, newest first, times in the local store's
// text form.
std::string SelectCentralSql(const RecordFilter& filter);
// SELECT day, station, port, ok, failed, other, newest day first (the limit is not used).
std::string SummarizeCentralSql(const RecordFilter& filter);
// The parameters both statements above number, in order.
PgConnection::Params CentralFilterParams(const RecordFilter& filter);
// Row `row` of a SelectCentralSql result, submittedBy included.
Record ReadCentralRecord(const PgResult& result, int row);

// For other questions over the same rows: " WHERE ..." with the filter's conditions numbered
// from $1 as CentralFilterParams orders them (give both a filter without a limit, which is
// a parameter too).
std::string CentralWhereSql(const RecordFilter& filter);

}  // namespace KelmorToolSet
