#pragma once
// What the line report reads of one attempt row, wherever the row is stored: a Record of the
// columns the report takes (ReportColumns), read through the column table from the local store
// and the central table alike, with what the report adds to it. One set of figures serves both.
#include <functional>
#include <string>
#include <vector>

#include "records/RecordFields.h"
#include "records/RecordTypes.h"

namespace KelmorToolSet {

struct ReportRow : Record {
    // Which store holds the row: central, its store_id and the login that delivered it
    // (submittedBy); local, empty. Centrally a row's processStart is empty, and its pid 0 where
    // the central table does not keep it.
    std::string store;
    std::string receiverLastLine;  // the receiver's last non-empty line; only for "failed"
};

// The columns of a row the report reads, where `place` holds them (kLocalOnly: the local
// store, which holds every column; kCentral: the central table). The receiver's text is not
// among them: only its last line of a failure is read, by each source in its own way.
std::vector<const RecordColumn*> ReportColumns(unsigned place);

// Rows handed over as their stores hold them: the rows of one store in the order of their ids,
// whatever their started_at says (a wall clock stepped back reorders nothing). Rows of
// different stores may come in any order. The reader of a source calls it once per row.
using ReportRowSink = std::function<void(const ReportRow&)>;

}  // namespace KelmorToolSet
