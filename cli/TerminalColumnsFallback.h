#pragma once
// COLUMNS, for a terminal that does not tell its own width.
#include <cstdlib>

namespace upgradectl {

inline unsigned ColumnsFromEnvironment()
{
    const char* columns = std::getenv("COLUMNS");
    const long value = columns ? std::strtol(columns, nullptr, 10) : 0;
    return value > 0 && value < 10000 ? static_cast<unsigned>(value) : 0;
}

}  // namespace upgradectl
