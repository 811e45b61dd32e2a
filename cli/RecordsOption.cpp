/*
 * Offers a command the choice of a records store, opens the store chosen and words the writer's
 * state for the operator. The options fill a RecordsChoice while the command line is parsed, so
 * OpenRecords has to run after that.
 */
#include "RecordsOption.h"

#include <iostream>

#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "records/RecordsPath.h"

#ifndef UPGRADETOOL_VERSION
#define UPGRADETOOL_VERSION "0"
#endif

namespace upgradectl {

using namespace KelmorToolSet;

void AddRecordsOptions(CLI::App& command, RecordsChoice& choice)
{
    // CLI11 keeps a reference to choice.path and choice.off, so the choice must outlive the
    // parsing.
    CLI::Option* path = command.add_option("--records", choice.path,
                                           "the records store (default: $UPGRADETOOL_RECORDS, else "
                                           "$XDG_DATA_HOME/upgradetool/records.sqlite)");
    command.add_flag("--no-records", choice.off, "record nothing for this run")->excludes(path);
}

std::shared_ptr<RecordStore> OpenRecords(const RecordsChoice& choice)
{
    // A null pointer stands for records being off; callers have to test for it before using the
    // store.
    if (choice.off)
        return nullptr;
    RecordStoreOptions options;
    options.program = "upgradectl";
    options.version = UPGRADETOOL_VERSION;
    auto store = std::make_shared<RecordStore>(choice.path.empty() ? DefaultRecordsPath() : choice.path, options);
    if (!store->FolderNote().empty())
        std::cerr << "upgradectl: " << store->FolderNote() << "\n";
    return store;
}

std::string RecordsStateText(const RecordWriterStatus& status)
{
    if (status.writable)
        return "upgradectl: the records store takes rows again";
    return "upgradectl: " + status.problem + "; rows wait here until it takes them";
}

}  // namespace upgradectl
