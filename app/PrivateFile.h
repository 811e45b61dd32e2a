#pragma once
// A new file for the operator's eyes in a folder other accounts may write too (the temporary
// folder): made exclusively, readable and writable by its owner alone, never through a
// symbolic link and never over anything already there. The platform's file
// (posix/PrivateFile.cpp, win32/PrivateFile.cpp) makes it. Any thread.
#include <string>

// Writes `content` whole to a new file `name` in `folder`, or, when that name is taken by
// anything (a file, a folder, a symbolic link planted there), to a new file named like it with
// a dash and six random characters before its extension. Returns the path written; empty
// when no file could be made or written whole (nothing is left behind then).
std::string WriteNewPrivateFile(const std::string& folder, const std::string& name, const std::string& content);
