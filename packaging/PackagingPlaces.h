#pragma once
// Where packaging reads and leaves its files for a given program directory. A copy run from
// its build or unpacked folder keeps everything in that folder; an installed copy (under
// /usr, not writable by its user) works in the user's data folder and finds configuration
// and the converter where an installation puts them.
#include <string>
#include <vector>

namespace KelmorToolSet {

struct PackagingPlaces {
    std::string workDir;                     // working copies, and where the converter runs and writes
    std::vector<std::string> configDirs;     // config.txt and ddfconfig.txt: the first that holds one
    std::vector<std::string> converterDirs;  // block2: the first that holds it, else PATH
};

// For a writable `programDir` (empty: the current folder), and for one that does not exist,
// everything is there. Otherwise
// working files go to <user data>/upgradetool (made when missing), configuration is looked for there, then in
// the system folder, then in `programDir`. The converter is looked for in `programDir`,
// then, when that is <prefix>/bin, in <prefix>/libexec/upgradetool.
PackagingPlaces PackagingPlacesFor(const std::string& programDir);

// `name` in the first of `dirs` that holds it; in the first of them when none does.
std::string FirstHolding(const std::vector<std::string>& dirs, const std::string& name);

}  // namespace KelmorToolSet
