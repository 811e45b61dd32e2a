#pragma once
// The line report as one self-contained HTML page drawn from the report's JSON document:
// scripts, styles and the chart library inlined, nothing fetched, so it opens from an e-mail
// or a USB stick.
#include <string>

#include <nlohmann/json.hpp>

namespace KelmorToolSet {

std::string ReportHtml(const nlohmann::json& document);

}  // namespace KelmorToolSet
