#pragma once
// The window's record of attempts: one store, opened at start-up from the path a station job
// names, else UPGRADETOOL_RECORDS or the user's data folder, written through one RecordWriter by both pages and read by the
// Records page through a connection of its own, so a locked store never holds the window.
// A store that cannot be opened or written is told when that begins and when it ends: an
// operator at the Upgrade page goes on (rows wait in memory until the store takes them); the
// Station page offers no unit the file meanwhile. GUI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "central/Forwarder.h"
#include "records/RecordTypes.h"
#include "station/Recording.h"
#include "upgradefile/AddUpgradeFile.h"

namespace KelmorToolSet {
class RecordStore;
class RecordWriter;
struct StationJob;
}

class RecordKeeping {
public:
    // The store at `storePath` (default: DefaultRecordsPath()), forwarded to `central`
    // (default: UPGRADETOOL_CENTRAL).
    explicit RecordKeeping(const std::optional<std::string>& storePath = std::nullopt,
                           const KelmorToolSet::CentralAddress& central = {});
    // Waits a few seconds for the rows still waiting, and for the central database.
    ~RecordKeeping();

    // The store to read, or empty when it could not be opened.
    std::shared_ptr<KelmorToolSet::RecordStore> Store() const { return reader_; }
    // True while rows can be written: the store opened and its last write went.
    bool CanRecord() const { return writer_ && writable_; }
    // Why nothing is recorded now; empty while it is.
    const std::string& Problem() const { return problem_; }
    // When the store's folder lets other accounts in, what to tell the operator once; else empty.
    const std::string& FolderNote() const { return folderNote_; }

    // Rows of attempts with the file at `path` as the add sequence loaded it.
    KelmorToolSet::Recording RecordingFor(const std::string& path, const KelmorToolSet::AddResult& added) const;
    // Rows of attempts under `job`, whose file LoadJobList loaded as `added`.
    KelmorToolSet::Recording RecordingForJob(const KelmorToolSet::StationJob& job,
                                             const KelmorToolSet::AddResult& added) const;

    // Hears the reason when the store cannot be used (at start-up, or a write that fails),
    // and an empty text when it takes rows again.
    void OnProblem(std::function<void(const std::string&)> listener);
    // Hears every attempt's finished row.
    void OnFinished(std::function<void(const KelmorToolSet::Record&)> listener);
    // Hands finished rows on and looks at the store's state; the window calls it every
    // LineWatch::kCheckPeriod.
    void Poll();
    // What waits to be sent to the central database (UPGRADETOOL_CENTRAL); empty when the
    // window forwards nowhere.
    std::optional<KelmorToolSet::ForwardingStatus> Forwarding() const;

private:
    void Tell(const std::string& problem);

    std::shared_ptr<KelmorToolSet::RecordWriter> writer_;
    std::shared_ptr<KelmorToolSet::RecordStore> reader_;
    std::unique_ptr<KelmorToolSet::Forwarder> forwarder_;
    bool writable_ = true;
    std::string problem_;
    std::string folderNote_;
    std::function<void(const std::string&)> onProblem_;
    std::function<void(const KelmorToolSet::Record&)> onFinished_;
};
