#include "TrackedFileOf.h"

#include <filesystem>

#include "records/Sha256.h"

namespace KelmorToolSet {

std::string RecordedFilePath(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(path), error);
    // Without a working folder to start from, the path as given is still the best name.
    if (error)
        return path;
    return absolute.lexically_normal().u8string();
}

TrackedFile TrackedFileOf(const std::string& path, const AddResult& added)
{
    TrackedFile file;
    file.path = RecordedFilePath(path);
    file.sha256 = Sha256::FileHex(path);
    file.isPackage = added.fromPackage;
    return file;
}

}  // namespace KelmorToolSet
