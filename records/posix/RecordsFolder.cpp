// The base directory rules: $XDG_DATA_HOME when it is an absolute path (a relative value
// must be ignored), else $HOME/.local/share. Folders and the file are made with modes that
// keep other accounts out whatever the umask lets through (it can only take bits away).
#include "../RecordsFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelmorToolSet {

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

std::error_code SystemError(int error)
{
    return std::error_code(error, std::generic_category());
}

// mkdir on each missing folder from the top down; one that appears meanwhile is fine.
std::error_code MakeFolders(const std::string& folder)
{
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
            return SystemError(errno);
        if (at == std::string::npos)
            return {};
    }
}

}  // namespace

std::string DefaultRecordsFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/upgradetool";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.local/share/upgradetool";
    return std::string();
}

std::error_code MakePrivateFolders(const std::string& folder, bool& existed)
{
    struct stat status {};
    existed = stat(folder.c_str(), &status) == 0;
    if (existed)
        return S_ISDIR(status.st_mode) ? std::error_code() : SystemError(ENOTDIR);
    if (const std::error_code error = MakeFolders(folder))
        return error;
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? std::error_code() : SystemError(ENOTDIR);
}

std::error_code MakePrivateFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
    if (fd >= 0) {
        close(fd);
        return {};
    }
    // Whatever has the name stays: a store, or something SQLite will refuse with its reason.
    return errno == EEXIST ? std::error_code() : SystemError(errno);
}

std::string OpenToOthers(const std::string& folder)
{
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0 || (status.st_mode & 077) == 0)
        return std::string();
    char words[32];
    std::snprintf(words, sizeof words, "mode %04o", static_cast<unsigned>(status.st_mode & 07777));
    return words;
}

}  // namespace KelmorToolSet
