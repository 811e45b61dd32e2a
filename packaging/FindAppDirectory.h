#pragma once
// Where the running program lives: its packaging working files and configuration go there.
// ProgramDirectory() is what both the window and upgradectl call.
#include <string>

// The first of: the value of the environment variable `variableName` (when the name is not
// empty and the value is not); the directory of an absolute `programPath`; the directory of
// `currentDirectory`/`programPath` when that file exists; the directory of the first PATH
// entry holding a file named `programPath`; else the empty text. Directories carry no
// trailing separator.
std::string FindAppDirectory(const std::string& programPath, const std::string& currentDirectory,
                             const std::string& variableName);

// The directory of the running program started as `programPath` (argument 0). The one
// answer both the window and upgradectl use, so they find config.txt and the converter in the
// same folder. Each platform answers in a file of its own (posix/CurrentDirectory.cpp: the
// lookup above from the current working directory, with no variable; Windows asks the
// system for the program's file and ignores `programPath`).
std::string ProgramDirectory(const std::string& programPath);
// The process's working directory, empty when it cannot be named (a platform's own file).
std::string CurrentDirectory();
