// O_EXCL refuses any name that is taken, a symbolic link included (O_NOFOLLOW says so
// twice); mkstemps makes the fallback name unguessable, so nobody can plant it in advance.
#include "../PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t kOwnerOnly = 0600;

int CreateExclusively(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
}

// "folder/name-XXXXXX.ext" made by mkstemps; `path` takes the name it chose.
int CreateUnguessable(const std::string& folder, const std::string& name, std::string& path)
{
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string pattern = folder + "/" + name.substr(0, dot) + "-XXXXXX" + extension;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), static_cast<int>(extension.size()));
    path = buffer.data();
    return fd;
}

bool WriteAll(int fd, const std::string& content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string WriteNewPrivateFile(const std::string& folder, const std::string& name, const std::string& content)
{
    std::string path = folder + "/" + name;
    int fd = CreateExclusively(path);
    if (fd < 0 && (errno == EEXIST || errno == ELOOP))
        fd = CreateUnguessable(folder, name, path);
    if (fd < 0)
        return std::string();
    // mkstemps' mode and the umask aside, the report is its owner's alone.
    const bool written = fchmod(fd, kOwnerOnly) == 0 && WriteAll(fd, content);
    if (close(fd) != 0 || !written) {
        unlink(path.c_str());
        return std::string();
    }
    return path;
}
