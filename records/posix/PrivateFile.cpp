#include "../PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace KelmorToolSet {

namespace {

int WriteAll(int fd, const std::string& contents)
{
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t wrote = write(fd, contents.data() + done, contents.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return errno;
        done += static_cast<std::size_t>(wrote);
    }
    return fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

int CreatePrivateFile(const std::string& path, const std::string& contents)
{
    // O_EXCL with O_CREAT fails on any name that is taken, a link included (dangling or not).
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, contents);
    if (close(fd) != 0 && !error)
        error = errno;
    if (error)
        unlink(path.c_str());
    return error;
}

}  // namespace KelmorToolSet
