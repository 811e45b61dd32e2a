#pragma once
// The columns of `upgrades`, named once. Each column has its SQL name, its kind, where it goes
// and the Record member that holds it; everything that lists or reads the columns goes through
// this table: the store's INSERT, UPDATEs, SELECT and the row read back (RecordQuery,
// RecordStatements), every filter (RecordFilterTerms), CSV and JSON, the report's reading, the
// central table's INSERT with its casts, its SELECT and the rows read back (central/
// CentralRows). A new column is one line in RecordFields.cpp, beside its member in Record and
// the schema steps that add it here and centrally.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "RecordTypes.h"

namespace KelmorToolSet {

// A column's value: nothing (SQL NULL), a number or a text.
using FieldValue = std::variant<std::monostate, int64_t, std::string>;

enum class ColumnKind {
    Integer,  // INTEGER here, bigint centrally; a number in JSON
    Text,     // TEXT here, byte for byte; text centrally, made valid UTF-8 on the way
    Time,     // TEXT here in FormatIsoTime form; timestamptz centrally, read back in that form
};

// A value as a reader finds it, text not yet copied: what FieldValue is to a writer.
using FieldView = std::variant<std::monostate, int64_t, std::string_view>;

// Where a column goes; every column is in the local table.
enum ColumnPlace : unsigned {
    kLocalOnly = 0,
    kShown = 1,    // an interface column: `records`, CSV and JSON show it, other systems read it
    kCentral = 2,  // sent to the central table and read back from it
};

struct RecordColumn {
    const char* name;  // in `upgrades`, here and centrally; the CSV header's and JSON's key
    ColumnKind kind;
    bool nullable;     // the member is a std::optional; NULL is one of its values
    unsigned places;   // ColumnPlace flags
    FieldValue (*get)(const Record&);
    // Stores a value read back; NULL (or a value of the other alternative) leaves the
    // member's empty value: nullopt, 0 or "".
    void (*set)(Record&, FieldValue);
    // The same for a reader of many rows: a text is copied into the member's own memory, so a
    // Record read again and again allocates nothing once it has held a row.
    void (*assign)(Record&, FieldView);
};

// Every interface column (kShown), in table order.
const std::vector<RecordColumn>& RecordColumns();
// Every column of the local table a Record holds: the interface columns in table order, then
// the store's own (the writing process's).
const std::vector<RecordColumn>& StoredColumns();
// Every column the central table holds of a row, in table order.
const std::vector<RecordColumn>& CentralColumns();
// The stored column `name`; throws std::logic_error for a name not in the table, so that SQL
// written here names only columns that exist.
const RecordColumn& ColumnNamed(std::string_view name);

struct RecordField {
    const char* name;  // the column's name in `upgrades`
    FieldValue value;
};

// The names of the interface columns of `upgrades`, in table order.
const std::vector<std::string>& RecordColumnNames();
// `record`'s values under those names, in the same order.
std::vector<RecordField> RecordFields(const Record& record);

}  // namespace KelmorToolSet
