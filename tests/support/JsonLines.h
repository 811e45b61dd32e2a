#pragma once
// What a program printed one JSON object per line, parsed.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

inline std::vector<nlohmann::json> JsonLines(const std::string& out)
{
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    return lines;
}

}  // namespace testsupport
