#pragma once
// A record as named values in column order, the one place that lists the interface columns,
// so that CSV, JSON and any other form show the same names in the same order.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "RecordTypes.h"

namespace KelmorToolSet {

// A column's value: nothing (SQL NULL), a number or a text.
using FieldValue = std::variant<std::monostate, int64_t, std::string>;

struct RecordField {
    const char* name;  // the column's name in `upgrades`
    FieldValue value;
};

// The names of the interface columns of `upgrades`, in table order.
const std::vector<std::string>& RecordColumnNames();
// `record`'s values under those names, in the same order.
std::vector<RecordField> RecordFields(const Record& record);

}  // namespace KelmorToolSet
