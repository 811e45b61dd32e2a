#pragma once
// Where `send` and `station` record their attempts: --records PATH, --no-records, else the
// store named by UPGRADETOOL_RECORDS or the user's data folder.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "station/TrackedFileOf.h"

namespace KelmorToolSet {
class RecordStore;
struct RecordWriterStatus;
}

namespace upgradectl {

struct RecordsChoice {
    std::string path;  // empty: the default store
    bool off = false;
};

void AddRecordsOptions(CLI::App& command, RecordsChoice& choice);
// The store the run writes to; empty when records are off. Says on standard error, once for
// the run, when the store's folder lets other accounts in. Throws RecordStoreError.
std::shared_ptr<KelmorToolSet::RecordStore> OpenRecords(const RecordsChoice& choice);

// What a program says when the store cannot take rows, and when it takes them again.
std::string RecordsStateText(const KelmorToolSet::RecordWriterStatus& status);

}  // namespace upgradectl
