/*
 * Maps type names to codes and back through one table in which an entry's index is its code, so
 * reordering the entries would change the meaning of every stored code.
 */
#include "DataType.h"

namespace KelmorToolSet {

namespace {
// Spelled as the receivers know them: "DEBUGER", "SYSINFOR".
const char* const kNames[kDataTypeCount] = {
    "Extend", "LOADER",   "APP",        "DEBUGER",  "FONT",  "PROGRAMPARAM", "BOOTER", "SYSCONFIG",
    "IFRAME", "GUIRC",    "CA",         "SYSSETTING", "SYSINFOR", "EMAIL", "SN",     "KELMOR CA",
};
}  // namespace

uint8_t DataTypeCode(const std::string& name)
{
    for (int code = 0; code < kDataTypeCount; ++code)
        if (name == kNames[code])
            return static_cast<uint8_t>(code);
    return kNoDataType;
}

const char* DataTypeName(uint8_t code)
{
    // Code 255 gives nullptr like the rest from 16 up.
    return code < kDataTypeCount ? kNames[code] : nullptr;
}

}  // namespace KelmorToolSet
