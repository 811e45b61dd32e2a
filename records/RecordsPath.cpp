/*
 * Takes the first source that gives a non-empty path, and only builds the name: no folder or file
 * is made here.
 */
#include "RecordsPath.h"

#include <cstdlib>
#include <filesystem>

#include "RecordsFolder.h"

namespace KelmorToolSet {

namespace {

std::string Environment(const char* name)
{
    // getenv gives null for an unset name, which a std::string must not be built from.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string DefaultRecordsPath()
{
    const std::string chosen = Environment("UPGRADETOOL_RECORDS");
    if (!chosen.empty())
        return chosen;
    const std::string folder = DefaultRecordsFolder();
    if (folder.empty())
        return "records.sqlite";
    return (std::filesystem::u8path(folder) / "records.sqlite").u8string();
}

}  // namespace KelmorToolSet
