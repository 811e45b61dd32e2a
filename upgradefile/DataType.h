#pragma once
// The upgrade data types: a one-byte code in every file header naming what the payload is.
#include <cstdint>
#include <string>

namespace KelmorToolSet {

constexpr uint8_t kNoDataType = 255;
constexpr int kDataTypeCount = 16;

// First code 0..15 whose name equals `name` exactly (case included), else 255.
uint8_t DataTypeCode(const std::string& name);
// The table's name for `code`, or nullptr when the code is not in the table.
const char* DataTypeName(uint8_t code);

}  // namespace KelmorToolSet
