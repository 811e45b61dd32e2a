// Through the C runtime's wide open, as FileAccess.cpp does: it answers in errno values and
// takes the UTF-8 path as UTF-16. _O_EXCL makes it CREATE_NEW, which fails on any name that
// is taken, a link included.
#include "../PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

int CreatePrivateFile(const std::string& path, const std::string& contents)
{
    const std::wstring wide = win32::Utf8ToWide(path);
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return errno;
    int error = 0;
    std::size_t done = 0;
    while (!error && done < contents.size()) {
        const int wrote = _write(fd, contents.data() + done, static_cast<unsigned>(contents.size() - done));
        if (wrote < 0)
            error = errno;
        else
            done += static_cast<std::size_t>(wrote);
    }
    if (!error && _commit(fd) != 0)
        error = errno;
    if (_close(fd) != 0 && !error)
        error = errno;
    if (error)
        _wunlink(wide.c_str());
    return error;
}

}  // namespace KelmorToolSet
