#pragma once
// The line report for a terminal: its totals and a row per slot, plain text in 80 columns,
// drawn from the report's JSON document like every other form of it.
#include <ostream>

#include <nlohmann/json.hpp>

namespace upgradectl {

void PrintReportTable(std::ostream& out, const nlohmann::json& document);

}  // namespace upgradectl
