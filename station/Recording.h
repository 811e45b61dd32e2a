#pragma once
// What the rows of every line of one front end share: where they are written and the file
// they name. The front end owns it and may point it at another file between attempts.
#include <memory>
#include <optional>
#include <string>

namespace KelmorToolSet {

class RecordWriter;
class UnitIdPattern;

// The file the front end loaded, as it names it in records.
struct TrackedFile {
    std::string path;
    std::string sha256;
    bool isPackage = false;
};

// The station job the rows were made under: its name and the job file's own SHA-256.
struct JobStamp {
    std::string name;
    std::string sha256;
};

struct Recording {
    std::shared_ptr<RecordWriter> writer;  // empty: nothing is recorded
    TrackedFile file;
    // Finds each unit's own id in what its receiver prints; empty: ids are not read.
    std::shared_ptr<const UnitIdPattern> unitIdPattern;
    // Empty: no job; the rows' job columns stay NULL.
    std::optional<JobStamp> job;
};

}  // namespace KelmorToolSet
