// Through the C runtime's wide open: it answers in errno values, as the header promises, and
// takes the UTF-8 path as UTF-16.
#include "../FileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

// Opens `path` for writing as SQLite would; a file this call had to create is removed again.
int TryOpenForWriting(const std::string& path)
{
    const std::wstring wide = win32::Utf8ToWide(path);
    int fd = _wopen(wide.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
        _close(fd);
        _wunlink(wide.c_str());
        return 0;
    }
    if (errno != EEXIST)
        return errno;
    fd = _wopen(wide.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0)
        return errno;
    _close(fd);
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
