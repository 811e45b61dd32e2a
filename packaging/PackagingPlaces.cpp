#include "PackagingPlaces.h"

#include <filesystem>

#include "UserFolders.h"

namespace KelmorToolSet {

namespace fs = std::filesystem;

namespace {

const char kToolFolder[] = "upgradetool";

// <prefix>/libexec/upgradetool for a program in <prefix>/bin; empty otherwise.
std::string LibexecFor(const std::string& programDir)
{
    const fs::path dir = fs::u8path(programDir).lexically_normal();
    const fs::path bin = dir.filename().empty() ? dir.parent_path() : dir;
    if (bin.filename() != "bin")
        return std::string();
    return (bin.parent_path() / "libexec" / kToolFolder).u8string();
}

}  // namespace

PackagingPlaces PackagingPlacesFor(const std::string& programDir)
{
    PackagingPlaces places;
    places.converterDirs.push_back(programDir);
    const std::string libexec = LibexecFor(programDir);
    if (!libexec.empty())
        places.converterDirs.push_back(libexec);

    // A program directory that is not there at all is no installation: packaging reports
    // what it cannot copy there, as it always did.
    const std::string userData = UserDataFolder();
    std::error_code error;
    const bool exists = fs::is_directory(fs::u8path(programDir.empty() ? "." : programDir), error);
    if (!exists || IsWritableDirectory(programDir) || userData.empty()) {
        places.workDir = programDir;
        places.configDirs = {programDir};
        return places;
    }
    places.workDir = (fs::u8path(userData) / kToolFolder).u8string();
    // A first packaging finds no folder there yet; one that cannot be made fails the copy.
    fs::create_directories(fs::u8path(places.workDir), error);
    places.configDirs = {places.workDir, SystemConfigFolder(), programDir};
    return places;
}

std::string FirstHolding(const std::vector<std::string>& dirs, const std::string& name)
{
    for (const std::string& dir : dirs) {
        const fs::path candidate = fs::u8path(dir) / fs::u8path(name);
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return candidate.u8string();
    }
    return dirs.empty() ? name : (fs::u8path(dirs.front()) / fs::u8path(name)).u8string();
}

}  // namespace KelmorToolSet
