#pragma once
// A filter as a list of conditions, each its SQL fragment beside the values it takes, so that
// a condition's text and what is bound to it cannot drift apart, and the store and the central
// table select the same rows for the same filter. Columns are named through the column table
// (RecordFields.h), whose kinds give each value its type centrally.
#include <string>
#include <vector>

#include "RecordFields.h"
#include "RecordTypes.h"

namespace KelmorToolSet {

struct FilterValue {
    FieldValue value;
    ColumnKind kind;  // of the column it is compared with: PostgreSQL casts the parameter to it
};

struct FilterTerm {
    std::string sql;                  // one condition; each '?' stands for the next of `values`
    std::vector<FilterValue> values;
};

// The filter's conditions (its limit and offset aside), in a fixed order.
std::vector<FilterTerm> RecordFilterTerms(const RecordFilter& filter);

enum class SqlDialect { Sqlite, Postgres };

// " WHERE <true> AND <term> AND …": for SQLite each value stays '?', numbered by its place;
// for PostgreSQL each is "$n" with its kind's cast, numbered from `firstParam`.
std::string WhereSql(const std::vector<FilterTerm>& terms, SqlDialect dialect, int firstParam = 1);
// Every term's values in the order WhereSql numbers them.
std::vector<FilterValue> TermValues(const std::vector<FilterTerm>& terms);
// A parameter numbered `index` in PostgreSQL's form, with the cast for `kind`: "$3::timestamptz".
std::string PostgresParam(int index, ColumnKind kind);

}  // namespace KelmorToolSet
