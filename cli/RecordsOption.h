#pragma once
// Where `send` and `station` record their attempts: --records PATH, --no-records, else the
// store named by UPGRADETOOL_RECORDS or the user's data folder.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "station/AttemptTracker.h"
#include "upgradefile/AddUpgradeFile.h"

namespace KelmorToolSet {
class RecordStore;
}

namespace upgradectl {

struct RecordsChoice {
    std::string path;  // empty: the default store
    bool off = false;
};

void AddRecordsOptions(CLI::App& command, RecordsChoice& choice);
// The store the run writes to; empty when records are off. Throws RecordStoreError.
std::shared_ptr<KelmorToolSet::RecordStore> OpenRecords(const RecordsChoice& choice);
// The loaded file as its records name it (its path and the SHA-256 of its bytes).
KelmorToolSet::TrackedFile TrackedFileOf(const std::string& path, const KelmorToolSet::AddResult& added);

}  // namespace upgradectl
