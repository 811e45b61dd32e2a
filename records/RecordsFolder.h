#pragma once
// The folder the records store lives in when nothing names the store: the user's own data
// folder for this tool. The platform's file (posix/ or win32/RecordsFolder.cpp) answers.
#include <string>

namespace KelmorToolSet {

// The folder, without a trailing separator; empty when the user's data folder cannot be
// named. Reads the environment on every call.
std::string DefaultRecordsFolder();

}  // namespace KelmorToolSet
