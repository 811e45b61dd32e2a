#include "RecordsPath.h"

#include <cstdlib>
#include <filesystem>

namespace KelmorToolSet {

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string DefaultRecordsPath()
{
    const std::string chosen = Environment("UPGRADETOOL_RECORDS");
    if (!chosen.empty())
        return chosen;
    // XDG base directories: a relative XDG_DATA_HOME counts as unset.
    const std::string data = Environment("XDG_DATA_HOME");
    if (!data.empty() && std::filesystem::path(data).is_absolute())
        return data + "/upgradetool/records.sqlite";
    const std::string home = Environment("HOME");
    if (!home.empty())
        return home + "/.local/share/upgradetool/records.sqlite";
    return "records.sqlite";
}

}  // namespace KelmorToolSet
