#include "RecordsOption.h"

#include "records/RecordStore.h"
#include "records/RecordsPath.h"
#include "records/Sha256.h"

#ifndef UPGRADETOOL_VERSION
#define UPGRADETOOL_VERSION "0"
#endif

namespace upgradectl {

using namespace KelmorToolSet;

void AddRecordsOptions(CLI::App& command, RecordsChoice& choice)
{
    CLI::Option* path = command.add_option("--records", choice.path,
                                           "the records store (default: $UPGRADETOOL_RECORDS, else "
                                           "$XDG_DATA_HOME/upgradetool/records.sqlite)");
    command.add_flag("--no-records", choice.off, "record nothing for this run")->excludes(path);
}

std::shared_ptr<RecordStore> OpenRecords(const RecordsChoice& choice)
{
    if (choice.off)
        return nullptr;
    RecordStoreOptions options;
    options.program = "upgradectl";
    options.version = UPGRADETOOL_VERSION;
    return std::make_shared<RecordStore>(choice.path.empty() ? DefaultRecordsPath() : choice.path, options);
}

TrackedFile TrackedFileOf(const std::string& path, const AddResult& added)
{
    TrackedFile file;
    file.path = path;
    file.sha256 = Sha256::FileHex(path);
    file.isPackage = added.fromPackage;
    return file;
}

}  // namespace upgradectl
