#include "../FileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace KelmorToolSet {

namespace {

// Opens `path` for writing as SQLite would; a file this call had to create is removed again.
int TryOpenForWriting(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    if (errno != EEXIST)
        return errno;
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

}  // namespace

int WriteAccessError(const std::string& path)
{
    if (const int error = TryOpenForWriting(path))
        return error;
    return TryOpenForWriting(path + "-wal");
}

}  // namespace KelmorToolSet
