#pragma once
// One upgrade run of upgradectl: starts a file list on lines, answers their events from
// this thread, moves each line to its next entry after a success, and says how every port
// ended. The window does the same through its own event display.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ProgressView.h"
#include "engine/TransferRate.h"
#include "records/AttemptResult.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {
class AttemptTracker;
}

namespace upgradectl {

struct PortOutcome {
    std::string port;
    bool ok = false;
    std::string summary;  // one line: what happened, in words
};

class SendSession {
public:
    // Works on the lines of the process's line manager, all of them. `tracker` (may be
    // null) records every attempt.
    SendSession(const KelmorToolSet::UpgradeList& list, ProgressView& view,
                KelmorToolSet::AttemptTracker* tracker = nullptr);

    // Runs until every line has finished or failed, `timeout` passed, or Ctrl-C.
    // Returns 0 when every port took every entry with "Upgrade OK!", 1 when any failed,
    // 130 when interrupted. Every line is idle when it returns.
    int Run(std::optional<std::chrono::milliseconds> timeout);
    const std::vector<PortOutcome>& Outcomes() const { return outcomes_; }

private:
    struct LineState {
        PortView view;
        unsigned entriesDone = 0;
        bool ended = false;     // the line's thread has ended (or never started)
        bool settled = false;   // the outcome is known: success or a failure reason
        std::string failure;
        KelmorToolSet::TransferRate rate;
    };

    void StartAll();
    void Apply(int line, int32_t code, int32_t value);
    // Ends every unsettled line whose port is gone: the thread would only wait on it.
    void FailLostPorts();
    void OnSuccess(int line);
    void Fail(int line, const std::string& why);
    void CancelUnsettled(const std::string& why, KelmorToolSet::AttemptResult result);
    bool AllEnded() const;
    void Summarise();

    const KelmorToolSet::UpgradeList& list_;
    ProgressView& view_;
    KelmorToolSet::AttemptTracker* tracker_;
    std::vector<LineState> lines_;
    std::vector<PortOutcome> outcomes_;
};

}  // namespace upgradectl
