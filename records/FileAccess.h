#pragma once
// Why the store's file cannot be written, asked of the operating system directly: SQLite
// reports only "cannot open", and its last error number is that of a read-only fallback.
// The platform answers in a file of its own (posix/FileAccess.cpp).
#include <string>

namespace KelmorToolSet {

// 0 when `path` can be opened for writing (created when missing) and a file can be created
// beside it (the journal); else the error number (errno values, as std::generic_category
// reads them). Leaves no file behind that was not there before.
int WriteAccessError(const std::string& path);

}  // namespace KelmorToolSet
