#pragma once
// What every front end does to run a station job: the job's file loaded for sending, checked
// to be exactly the file the job names, and the rows and the station set up as the job says.
#include <memory>
#include <string>

#include "station/Recording.h"
#include "station/StationJob.h"
#include "upgradefile/AddUpgradeFile.h"

namespace KelmorToolSet {

class FileGuard;

// Adds the job's file to `list` (empty before). The file is hashed before and after the add,
// so the bytes loaded are the bytes the job names even when someone writes the file meanwhile.
// Empty when the list holds the job's file; otherwise why not (`added` says more when the add
// itself failed).
std::string LoadJobList(const StationJob& job, UpgradeList& list, AddResult& added);

// The rows' shared part for a job whose file LoadJobList loaded: the file by the job's hash,
// the job's name and its own hash, and its unit-id pattern (which the job file's reader has
// already compiled once).
Recording JobRecording(const StationJob& job, const AddResult& added);

// Watches the job's file on disk for the station.
std::shared_ptr<FileGuard> JobFileGuard(const StationJob& job);

}  // namespace KelmorToolSet
