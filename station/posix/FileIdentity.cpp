#include "../FileIdentity.h"

#include <sys/stat.h>

namespace KelmorToolSet {

namespace {

int64_t Nanoseconds(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileIdentity IdentityOf(const std::string& path)
{
    struct stat info {};
    FileIdentity identity;
    if (stat(path.c_str(), &info) != 0)
        return identity;
    identity.volume = static_cast<uint64_t>(info.st_dev);
    identity.file = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modified = Nanoseconds(info.st_mtim);
    identity.changed = Nanoseconds(info.st_ctim);
    return identity;
}

}  // namespace KelmorToolSet
