#pragma once
// The interface columns of `upgrades`, named once. Each column has its SQL name, its kind and
// the Record member that holds it; everything that lists the columns goes through this table:
// the store's SELECT and the row read back (RecordQuery), CSV and JSON, the central table's
// INSERT with its casts, its SELECT and the rows read back (central/CentralRows). A new column
// is one line in RecordFields.cpp, beside its member in Record and the schema steps that add
// it here and centrally.
#include <cstdint>
#include <string>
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

struct RecordColumn {
    const char* name;  // in `upgrades`, here and centrally; the CSV header's and JSON's key
    ColumnKind kind;
    bool nullable;     // the member is a std::optional; NULL is one of its values
    FieldValue (*get)(const Record&);
    // Stores a value read back; NULL (or a value of the other alternative) leaves the
    // member's empty value: nullopt, 0 or "".
    void (*set)(Record&, FieldValue);
};

// Every interface column, in table order.
const std::vector<RecordColumn>& RecordColumns();

struct RecordField {
    const char* name;  // the column's name in `upgrades`
    FieldValue value;
};

// The names of the interface columns of `upgrades`, in table order.
const std::vector<std::string>& RecordColumnNames();
// `record`'s values under those names, in the same order.
std::vector<RecordField> RecordFields(const Record& record);

}  // namespace KelmorToolSet
