// O_EXCL with O_NOFOLLOW makes a file that is new, whatever was planted; rename() then
// replaces the directory entry at the output's name and follows no link there. The mode is
// what the umask leaves of 0666, as for any file a program writes for its user.
#include "../OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <unistd.h>

namespace KelmorToolSet {

namespace {

constexpr int kNameTries = 16;

std::string RandomSuffix()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string text = ".part-";
    for (int i = 0; i < 8; ++i)
        text += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return text;
}

// A new file beside `path`; `made` takes its name.
int CreateBeside(const std::string& path, std::string& made)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        made = path + RandomSuffix();
        const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, const ByteBuffer& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool ReplaceWithNewFile(const std::string& path, const ByteBuffer& bytes)
{
    std::string made;
    const int fd = CreateBeside(path, made);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes);
    if (close(fd) != 0 || !written || rename(made.c_str(), path.c_str()) != 0) {
        unlink(made.c_str());
        return false;
    }
    return true;
}

}  // namespace KelmorToolSet
