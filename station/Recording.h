#pragma once
// What the rows of every line of one front end share: where they are written and the file
// they name. The front end owns it and may point it at another file between attempts.
#include <memory>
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

struct Recording {
    std::shared_ptr<RecordWriter> writer;  // empty: nothing is recorded
    TrackedFile file;
    // Finds each unit's own id in what its receiver prints; empty: ids are not read.
    std::shared_ptr<const UnitIdPattern> unitIdPattern;
};

}  // namespace KelmorToolSet
