#include "packaging/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelmorToolSet {

namespace {

// Root may write anywhere, yet a folder nobody was meant to write (an installation's own,
// mode 555) must not fill up with working files: for root the folder's mode decides.
bool ModeLetsWrite(const struct stat& info)
{
    if (info.st_uid == geteuid())
        return (info.st_mode & S_IWUSR) != 0;
    if (info.st_gid == getegid())
        return (info.st_mode & S_IWGRP) != 0;
    return (info.st_mode & S_IWOTH) != 0;
}

}  // namespace

bool IsWritableDirectory(const std::string& dir)
{
    const std::string path = dir.empty() ? "." : dir;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // access() also answers for a file system mounted read-only.
    return access(path.c_str(), W_OK | X_OK) == 0 && (geteuid() != 0 || ModeLetsWrite(info));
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
