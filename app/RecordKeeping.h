#pragma once
// The window's record of attempts: one store, opened at start-up from UPGRADETOOL_RECORDS or
// the user's data folder, shared by both pages' trackers and read by the Records page. A
// store that cannot be opened or written is told once and then left alone: an operator at
// the Upgrade page goes on unrecorded. GUI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "central/Forwarder.h"
#include "records/RecordTypes.h"
#include "station/AttemptTracker.h"
#include "upgradefile/AddUpgradeFile.h"

namespace KelmorToolSet {
class RecordStore;
}

class RecordKeeping {
public:
    RecordKeeping();
    ~RecordKeeping();

    // The store, or empty when it could not be opened or failed since.
    std::shared_ptr<KelmorToolSet::RecordStore> Store() const { return store_; }
    // Why there is no store; empty while there is one.
    const std::string& Problem() const { return problem_; }

    // A tracker for attempts with the file at `path` as the add sequence loaded it.
    std::unique_ptr<KelmorToolSet::AttemptTracker> Tracker(const std::string& path,
                                                           const KelmorToolSet::AddResult& added);

    // Hears the reason the first time the store cannot be used (at start-up or later).
    void OnProblem(std::function<void(const std::string&)> listener);
    // Hears every attempt's finished row.
    void OnFinished(std::function<void(const KelmorToolSet::Record&)> listener);
    // What waits to be sent to the central database (UPGRADETOOL_CENTRAL); empty when the
    // window forwards nowhere.
    std::optional<KelmorToolSet::ForwardingStatus> Forwarding() const;

private:
    void Failed(const std::string& why);

    std::shared_ptr<KelmorToolSet::RecordStore> store_;
    std::unique_ptr<KelmorToolSet::Forwarder> forwarder_;
    std::string problem_;
    bool told_ = false;
    std::function<void(const std::string&)> onProblem_;
    std::function<void(const KelmorToolSet::Record&)> onFinished_;
};
