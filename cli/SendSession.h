#pragma once
// One upgrade run of upgradectl: starts a file list on lines, answers their events from
// this thread, and says how every port ended. What each event means for a line (the next
// entry of a package, a lost port, the row's result) is its LineWatch's decision; this
// class only decides what a port's outcome is for send. The window does the same through
// its own event display.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ProgressView.h"
#include "station/LineWatch.h"
#include "station/UnitProgress.h"
#include "upgradefile/UpgradeList.h"

namespace upgradectl {

struct PortOutcome {
    std::string port;
    bool ok = false;
    std::string summary;  // one line: what happened, in words
};

class SendSession {
public:
    // Works on the lines of the process's line manager, all of them. `recording` (may be
    // null) records every attempt; it outlives the session.
    SendSession(const KelmorToolSet::UpgradeList& list, ProgressView& view,
                const KelmorToolSet::Recording* recording = nullptr);

    // Runs until every line has finished or failed, `timeout` passed, or Ctrl-C.
    // Returns 0 when every port took every entry with "Upgrade OK!", 1 when any failed,
    // 130 when interrupted. Every line is idle when it returns. `onTick` (may be empty) is
    // called on this thread at least every LineWatch::kCheckPeriod.
    int Run(std::optional<std::chrono::milliseconds> timeout, const std::function<void()>& onTick = {});
    const std::vector<PortOutcome>& Outcomes() const { return outcomes_; }

private:
    struct LineState {
        LineState(KelmorToolSet::UpgradeLineManager& lines, int32_t line, const KelmorToolSet::Recording* recording)
            : watch(lines, line, recording, KelmorToolSet::SystemClock())
        {
        }
        KelmorToolSet::LineWatch watch;
        PortView view;
        bool ended = false;     // the line's thread has ended (or never started)
        bool settled = false;   // the outcome is known: success or a failure reason
        std::string failure;
        std::string cutShort;   // Ctrl-C stopped its unit mid-transfer or mid-write: what to tell
    };

    void StartAll();
    void Apply(int line, int32_t code, int32_t value, std::chrono::steady_clock::time_point at);
    void Show(LineState& state, KelmorToolSet::LineNews news);
    void ShowUnitIds();
    // The unit's percentage, time left, rate and activity on `line`'s row.
    void ShowFigures(std::size_t line);
    std::vector<PortView> Views() const;
    // Ends every unsettled line whose port is gone or whose receiver stopped answering for the
    // stall limit: the thread would only wait on it.
    void LookAtLines();
    void Succeed(int line);
    // `shortWhy`: the same for a narrow row; empty: `why`.
    void Fail(int line, const std::string& why, const std::string& shortWhy = std::string());
    // What Ctrl-C cut short on the line, before its unit is ended; empty when nothing was under way.
    std::string CutShort(const LineState& state) const;
    // Ends every unsettled line, the attempts under way with the operator's stop or as timed out.
    void CancelUnsettled(const std::string& why, bool timedOut);
    bool AllEnded() const;
    void Summarise();

    const KelmorToolSet::UpgradeList& list_;
    ProgressView& view_;
    std::vector<LineState> lines_;
    std::vector<PortOutcome> outcomes_;
    KelmorToolSet::UnitProgress progress_;
};

}  // namespace upgradectl
