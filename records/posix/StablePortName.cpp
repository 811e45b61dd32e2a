/*
 * Looks through `linkFolder` for a link that resolves to the same device as `name` and answers
 * with that link's path; a name that is not absolute, already lies in the folder or cannot be
 * resolved comes back as given.
 */
#include "../StablePortName.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace KelmorToolSet {

namespace fs = std::filesystem;

std::string StablePortName(const std::string& name, const std::string& linkFolder)
{
    if (name.empty() || name.front() != '/')
        return name;
    std::error_code error;
    if (fs::path(name).parent_path() == fs::path(linkFolder))
        return name;
    const fs::path device = fs::canonical(name, error);
    if (error)
        return name;
    // Several links may point at one device; the first by name keeps the answer stable.
    std::vector<std::string> links;
    // With `error` passed, a folder that cannot be opened yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(linkFolder, error)) {
        std::error_code linkError;
        const fs::path target = fs::canonical(entry.path(), linkError);
        if (!linkError && target == device)
            links.push_back(entry.path().string());
    }
    if (links.empty())
        return name;
    return *std::min_element(links.begin(), links.end());
}

}  // namespace KelmorToolSet
