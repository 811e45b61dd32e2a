#pragma once
// Where the running program lives: its packaging working files and configuration go there.
#include <string>

// The first of: the value of the environment variable `variableName` (when the name is not
// empty and the value is not); the directory of an absolute `programPath`; the directory of
// `currentDirectory`/`programPath` when that file exists; the directory of the first PATH
// entry holding a file named `programPath`; else the empty text. Directories carry no
// trailing separator.
std::string FindAppDirectory(const std::string& programPath, const std::string& currentDirectory,
                             const std::string& variableName);
