/*
 * Works out a program's folder from the name it was started by, going from the most explicit
 * source to a search of PATH and stopping at the first answer. The variable's value and an
 * absolute path are taken as they stand, without a look at the disk. The two later lookups must
 * lead to an existing regular file.
 */
#include "FindAppDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

const char kSeparator = '/';
const char kPathListSeparator = ':';

std::string DirectoryPart(const std::string& path)
{
    const std::size_t slash = path.rfind(kSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool FileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string EnvironmentValue(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

std::string SearchPath(const std::string& programPath)
{
    std::istringstream entries(EnvironmentValue("PATH"));
    std::string entry;
    while (std::getline(entries, entry, kPathListSeparator)) {
        // An empty entry, as in "/bin::/usr/bin", is skipped, not taken as the current folder.
        if (entry.empty())
            continue;
        const std::string candidate = entry + kSeparator + programPath;
        if (FileExists(candidate)) {
            std::error_code error;
            // A PATH entry may be relative; made absolute, the answer still holds after a change
            // of working directory.
            const std::filesystem::path absolute = std::filesystem::absolute(candidate, error);
            return DirectoryPart(error ? candidate : absolute.string());
        }
    }
    return std::string();
}

}  // namespace

std::string FindAppDirectory(const std::string& programPath, const std::string& currentDirectory,
                             const std::string& variableName)
{
    if (!variableName.empty()) {
        const std::string value = EnvironmentValue(variableName);
        if (!value.empty())
            return value;
    }
    if (!programPath.empty() && programPath.front() == kSeparator)
        return DirectoryPart(programPath);

    std::string combined = currentDirectory;
    // "/opt" and "tool" give "/opt/tool"; "/" gets no second separator.
    if (combined.empty() || combined.back() != kSeparator)
        combined += kSeparator;
    combined += programPath;
    if (FileExists(combined))
        return DirectoryPart(combined);

    return SearchPath(programPath);
}
