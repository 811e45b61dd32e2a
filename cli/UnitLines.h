#pragma once
// The records table's lines: one per unit, its package's entries folded into one line, or one
// per row when the operator asks for every entry (--entries). Rows come newest first.
#include <cstdint>
#include <vector>

#include "records/RecordTypes.h"

namespace upgradectl {

struct UnitLine {
    // The line's row: the unit's newest row, with the first row's start, the durations, bytes
    // and bad frames of all its rows added up, and the software of the package (its last
    // entry's, which is its application; else the job's or the file's name, as the report names it).
    KelmorToolSet::Record row;
    int64_t firstEntry = 0;  // entry_index of the unit's first row on the line
    int64_t rows = 1;        // rows folded into the line
};

// The entries a unit took of one file in one run of a program on one port (entry_index rising
// with the rows' ids, the same unit id or scanned code, or none) as one line each, in the
// order of each unit's newest row.
std::vector<UnitLine> FoldUnitEntries(const std::vector<KelmorToolSet::Record>& newestFirst);
// Every row a line of its own.
std::vector<UnitLine> EveryEntry(const std::vector<KelmorToolSet::Record>& newestFirst);

}  // namespace upgradectl
