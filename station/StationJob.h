#pragma once
// A station job: what one line does, fixed by its engineer in one file, so an operator only
// swaps units. The file to load and the hash it must have, how units are named, how often a
// failed unit is served again, when a port's fixture is suspect, the ports by slot, and the
// commands the factory runs as units start and end.
// Plain data: JobFile reads it, the front ends run it.
#include <optional>
#include <string>
#include <vector>

namespace KelmorToolSet {

struct JobPort {
    std::string label;  // the fixture slot
    std::string port;   // a device path or a network port (rfc2217://, socket://)
};

struct StationJob {
    std::string path;        // the job file as it was given
    std::string sha256;      // the job file's own SHA-256, 64 lower-case hex digits
    std::string name;
    std::string file;        // the upgrade file or package, resolved against the job's folder
    std::string fileSha256;  // what `file` must hash to, 64 lower-case hex digits
    std::optional<std::string> unitId;   // the unit-id pattern; empty: ids are not read
    unsigned retries = 0;                // a failed unit asking again at once is served this many more times
    unsigned healthAfter = 3;            // failed units in a row on a port that say "check the fixture"; 0: never
    unsigned units = 0;                  // stop after this many units; 0: until stopped
    std::optional<std::string> records;  // as --records
    std::optional<std::string> central;  // as --central
    bool insecureCentral = false;        // as --insecure-central
    std::optional<std::string> serve;       // as --serve ADDR:PORT
    std::optional<std::string> serveToken;  // as --serve-token, resolved against the job's folder
    // Commands run when a unit starts and when it ends: a program and its arguments, never a
    // shell; empty: none. A program named with a path relative to the job is resolved against
    // the job's folder, a bare name is looked for on PATH when it runs.
    std::vector<std::string> onUnitStart;
    std::vector<std::string> onUnitEnd;
    unsigned hookTimeLimit = 10;         // seconds a hook may run before it is ended
    std::vector<JobPort> ports;
};

}  // namespace KelmorToolSet
