#pragma once
// A new file that only its owner may read, for what a program keeps beside the records store.
// The platform answers in a file of its own (posix/PrivateFile.cpp, win32/PrivateFile.cpp).
#include <string>

namespace KelmorToolSet {

// Creates the file `path` and writes `contents` into it. A name that is taken (a file, a
// link, anything) is never opened or followed: the call fails with EEXIST instead. On POSIX
// the file is mode 0600; on Windows it has the folder's permissions (the user's own folder for
// the default store). 0 when written, else the error number (errno values, as
// std::generic_category reads them); a file that could not be written whole is removed.
int CreatePrivateFile(const std::string& path, const std::string& contents);

}  // namespace KelmorToolSet
