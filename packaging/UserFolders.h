#pragma once
// The folders an installed program may use besides its own, and whether it may write its
// own. The platform's file (posix/UserFolders.cpp) answers.
#include <string>

namespace KelmorToolSet {

// True when `dir` is a folder this process may create files in; for root, only when the
// folder's mode lets its owner, group or others (as root matches them) write.
bool IsWritableDirectory(const std::string& dir);
// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; empty when neither can be named. Reads the environment on every call.
std::string UserDataFolder();
// Where an administrator puts the tool's configuration for every user.
std::string SystemConfigFolder();

}  // namespace KelmorToolSet
