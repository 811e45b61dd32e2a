#pragma once
// The two copies each packaging makes in its working folder (the program directory, or an
// installed copy's folder in the user's data folder) before it reads anything:
// the chosen file to a temporary name, then that copy to the working name.
#include <chrono>
#include <string>

namespace KelmorToolSet {

// The path of `name` in the program directory; an empty directory means the current one.
std::string InProgramDirectory(const std::string& programDir, const std::string& name);

// Copies `chosenPath` to `tempName`, pauses, copies that to `workName`, pauses, overwriting
// either. Returns the empty text on success, else what to tell the operator.
std::string MakeWorkingCopies(const std::string& chosenPath, const std::string& programDir,
                              const std::string& tempName, const std::string& workName,
                              std::chrono::milliseconds pause);

}  // namespace KelmorToolSet
