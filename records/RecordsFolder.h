#pragma once
// The folder the records store lives in when nothing names the store: the user's own data
// folder for this tool; and how the store's folder and file are made, private to the account
// that makes them. The platform's file (posix/ or win32/RecordsFolder.cpp) answers.
#include <string>
#include <system_error>

namespace KelmorToolSet {

// The folder, without a trailing separator; empty when the user's data folder cannot be
// named. Reads the environment on every call.
std::string DefaultRecordsFolder();

// Makes `folder` with every folder above it that is missing, each one only this account may
// enter (0700; on Windows the new folders keep the protection of the folder they are made
// in, which for the user's own data folder is the user's alone). A folder that exists is left
// as it is. `existed`: `folder` itself was there before.
std::error_code MakePrivateFolders(const std::string& folder, bool& existed);

// Creates `path` as an empty file only its owner may read and write (0600) when nothing has
// that name; never follows a symbolic link at that name to make a file elsewhere. A file that
// is there is left as it is. SQLite gives its journal files the mode of this file.
std::error_code MakePrivateFile(const std::string& path);

// How `folder` lets other accounts in, in words ("mode 0755"); empty when only its owner may
// enter it, or when the platform protects folders in other ways (Windows: access lists).
std::string OpenToOthers(const std::string& folder);

}  // namespace KelmorToolSet
