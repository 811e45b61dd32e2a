#pragma once
// A production station: every line armed with the same file at once, and unit after unit
// on each without anyone touching the PC. After a receiver's result a line is armed again
// only once its receiver has been quiet for the automatic-start gap, so a finished unit that
// stays attached and keeps asking is never upgraded twice. A lost port is reopened every
// couple of seconds until its adapter is back. Lines are independent: nothing one line meets
// touches another. No printing; front ends show Lines() and the results Apply returns.
// Used on the front end's thread only: the thread that takes the lines' events.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/EventCallback.h"
#include "engine/TransferRate.h"
#include "records/AttemptResult.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {

class AttemptTracker;

enum class StationLineState {
    Opening,    // the port is being opened
    Armed,      // the file is offered: the operator may switch a receiver on
    Sending,    // a receiver is taking the file
    Writing,    // the receiver writes its flash
    Done,       // a unit's result is in; waiting for the receiver to go quiet
    Lost,       // the port is gone (or never opened); reopened every couple of seconds
};

struct StationLine {
    std::string port;
    StationLineState state = StationLineState::Opening;
    uint32_t progress = 0;       // 0..120, as every front end shows it
    unsigned entriesDone = 0;    // of the unit being upgraded
    unsigned unitsOk = 0;
    unsigned unitsFailed = 0;
    std::optional<AttemptResult> lastResult;
    std::chrono::system_clock::time_point lastResultAt{};
    std::string problem;         // why the port is lost or does not open, in words
    TransferRate rate;
    std::chrono::steady_clock::time_point lastActivity{};
    std::chrono::steady_clock::time_point retryAt{};
};

// One unit's outcome on one line.
struct UnitResult {
    int32_t line = 0;
    AttemptResult result = AttemptResult::Ok;
};

class Station {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kReopenPeriod = std::chrono::seconds(2);
    static constexpr auto kStallLimit = std::chrono::seconds(60);

    // Works on every line of the process's line manager. `tracker` may be null; events are
    // handed to it before the station acts on them.
    Station(const UpgradeList& list, EventCallback callback, AttemptTracker* tracker);

    // Arms every line.
    void Start();
    // One event of a line; the unit's result when this event ended a unit.
    std::optional<UnitResult> Apply(int32_t line, int32_t code, int32_t value);
    // Text the receiver printed on `line`.
    void OnText(int32_t line, const std::string& text);
    // Looks after what raises no event: lost ports, their reopening, stalled transfers.
    // Call every few hundred milliseconds.
    std::vector<UnitResult> Tick();
    // Releases every line; a unit in progress ends with `result`.
    void Stop(AttemptResult result);

    const std::vector<StationLine>& Lines() const { return lines_; }
    unsigned UnitsOk() const { return unitsOk_; }
    unsigned UnitsFailed() const { return unitsFailed_; }
    Clock::time_point StartedAt() const { return startedAt_; }
    // The words an operator reads for a state.
    static const char* StateText(StationLineState state);

private:
    void Arm(int32_t line);
    void Open(int32_t line);
    UnitResult EndUnit(int32_t line, AttemptResult result);
    std::optional<UnitResult> OnSuccess(int32_t line);
    std::optional<UnitResult> LoseLine(int32_t line, const std::string& why);
    bool InUnit(const StationLine& line) const;

    const UpgradeList& list_;
    EventCallback callback_;
    AttemptTracker* tracker_;
    std::vector<StationLine> lines_;
    unsigned unitsOk_ = 0;
    unsigned unitsFailed_ = 0;
    Clock::time_point startedAt_{};
    bool stopped_ = false;
};

}  // namespace KelmorToolSet
