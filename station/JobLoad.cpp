/*
 * Loads the file a station job names into an upgrade list and prepares the row data and file guard
 * that go with it. LoadJobList comes first, since JobRecording needs the AddResult it fills.
 */
#include "JobLoad.h"

#include "station/FileGuard.h"
#include "station/TrackedFileOf.h"
#include "station/UnitIdPattern.h"
#include "upgradefile/FileProblem.h"

namespace KelmorToolSet {

std::string LoadJobList(const StationJob& job, UpgradeList& list, AddResult& added)
{
    std::string problem = FileHashProblem(job.file, job.fileSha256);
    if (!problem.empty())
        return problem;
    added = AddUpgradeFile(list, job.file);
    if (!added.Added())
        return FileProblem(job.file, added);
    problem = FileHashProblem(job.file, job.fileSha256);
    // `added` still tells of a successful add here, so callers must go by the returned text.
    if (!problem.empty())
        list.Entries.clear();
    return problem;
}

Recording JobRecording(const StationJob& job, const AddResult& added)
{
    Recording recording;
    recording.file.path = RecordedFilePath(job.file);
    recording.file.sha256 = job.fileSha256;
    recording.file.isPackage = added.fromPackage;
    recording.job = JobStamp{job.name, job.sha256};
    if (job.unitId) {
        std::string error;
        // `error` is not looked at, because the job file's reader has already refused patterns
        // that fail.
        recording.unitIdPattern = UnitIdPattern::Compile(*job.unitId, error);
    }
    return recording;
}

std::shared_ptr<FileGuard> JobFileGuard(const StationJob& job)
{
    return std::make_shared<FileGuard>(job.file, job.fileSha256);
}

}  // namespace KelmorToolSet
