#include "packaging/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelmorToolSet {

bool IsWritableDirectory(const std::string& dir)
{
    const std::string path = dir.empty() ? "." : dir;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string UserDataFolder()
{
    // The base directory rules: a relative value is invalid and must be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share";
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return std::string(entry->pw_dir) + "/.local/share";
    return std::string();
}

std::string SystemConfigFolder()
{
    return "/etc/upgradetool";
}

}  // namespace KelmorToolSet
