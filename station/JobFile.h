#pragma once
// Reads a station job from its TOML file. Every key is checked: an unknown key, a value of
// the wrong type or out of range, a missing `file`, `sha256` or `port`, a duplicate label or
// a unit-id pattern that does not compile is refused, naming the place in the file.
#include <stdexcept>
#include <string>

#include "station/StationJob.h"

namespace KelmorToolSet {

// Why a job file was refused: what() is "PATH:LINE:COLUMN: what is wrong" (PATH alone when
// the file cannot be read at all).
class JobFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The job in `path`, with its own SHA-256 and `file` resolved against the job's folder. Does
// not read the upgrade file: FileHashProblem (FileGuard.h) checks it. Throws JobFileError.
// `name` may be left out: the job file's name without its extension stands in. A relative
// `records` path is resolved against the job's folder like `file`, wherever the program runs.
StationJob LoadJobFile(const std::string& path);

}  // namespace KelmorToolSet
