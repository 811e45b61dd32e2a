#pragma once
// A production station: every line armed with the same file at once, and unit after unit
// on each without anyone touching the PC. After a receiver's result a line is armed again
// only once its receiver has been quiet for the automatic-start gap, so a finished unit that
// stays attached and keeps asking is never upgraded twice. A lost port is reopened every
// couple of seconds until its adapter is back. A unit that stops answering for the stall limit
// (between a package's entries too) ends as a timeout and the file is offered afresh. A line
// must not run unrecorded: while the records store cannot be written no line is offered the
// file, nor while a job's file on disk is not the one the job names. A unit that failed and
// asks again at once may be served again (a job's retries); a port whose units keep failing
// is said to need its fixture checked. Lines are independent otherwise: nothing one line meets touches another. No printing;
// front ends show Lines() and the results Apply and Tick return.
// Used on the front end's thread only: the thread that takes the lines' events.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/EventCallback.h"
#include "records/AttemptResult.h"
#include "station/LineWatch.h"
#include "station/Recording.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {

class FileGuard;

enum class StationLineState {
    Opening,    // the port is being opened
    Armed,      // the file is offered: the operator may switch a receiver on
    Sending,    // a receiver is taking the file
    Writing,    // the receiver writes its flash
    NextEntry,  // a package entry is in; the same receiver is to ask for the next one
    Done,       // a unit's result is in; waiting for the receiver to go quiet
    Lost,       // the port is gone (or never opened); reopened every couple of seconds
    Held,       // the records store cannot be written, or the job's file changed: no unit is offered the file
    Retrying,   // a unit failed; it is served again if it asks within the quiet gap
};

// How a station treats failures and its file; the defaults are a station without a job.
struct StationPolicy {
    // A unit whose receiver reported a failure and asks again within the quiet gap is served
    // again, this many more times; every attempt is a row, the unit counts once.
    unsigned retries = 0;
    // This many failed units in a row on a port mean its fixture is suspect; 0: never said.
    unsigned healthAfter = 0;
    // Checks the file on disk before units are armed; empty: not checked.
    std::shared_ptr<FileGuard> fileGuard;
};

struct StationLine {
    StationLine(int32_t line, const Recording* recording) : watch(line, recording) {}

    std::string port;
    std::string label;           // the port's fixture slot; empty: none
    StationLineState state = StationLineState::Opening;
    LineWatch watch;             // progress, rate, stalls, lost ports and the rows
    unsigned unitsOk = 0;
    unsigned unitsFailed = 0;
    unsigned failedInRow = 0;    // units that failed since the last one that did not
    bool checkFixture = false;   // failedInRow reached the policy's healthAfter
    std::optional<AttemptResult> lastResult;
    std::chrono::system_clock::time_point lastResultAt{};
    std::string problem;         // why the port is lost or held, in words
    bool opened = false;         // the port has opened at least once: it can be lost, not mistyped
    std::chrono::steady_clock::time_point retryAt{};
    std::chrono::steady_clock::time_point retryUntil{};  // Retrying: the failed unit's chance ends
};

// A unit on a line that took the same file before (by its id or its scanned code).
struct EarlierUpgrade {
    int32_t line = 0;
    std::string unit;
    std::string endedAt;  // FormatIsoTime form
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
    // How long a failed unit has to ask again to be served again: the quiet gap after which
    // a line counts its receiver as gone.
    static const std::chrono::milliseconds kRetryWindow;

    // Works on every line of the process's line manager. `recording` (may be null: nothing
    // is recorded) outlives the station; while its writer cannot write, no line is offered
    // the file, and lines wait, held, until it can.
    Station(const UpgradeList& list, EventCallback callback, const Recording* recording);

    // Before Start.
    void SetPolicy(StationPolicy policy);
    const StationPolicy& Policy() const { return policy_; }

    // Arms every line.
    void Start();
    // One event of a line; the unit's result when this event ended a unit.
    std::optional<UnitResult> Apply(int32_t line, int32_t code, int32_t value);
    // Text the receiver printed on `line`.
    void OnText(int32_t line, const std::string& text);
    // `code` was scanned for the next unit on `line`.
    void SetWaitingCode(int32_t line, const std::string& code);
    // Units under way that took this file before, found since the last call; each is served
    // anyway (its receiver asked).
    std::vector<EarlierUpgrade> EarlierUpgrades();
    // The lines whose unit told its own id (line.watch.UnitId()) since the last call.
    std::vector<int32_t> UnitIdNews();
    // Looks after what raises no event: lost ports, their reopening, stalled units and the
    // records store. Call every LineWatch::kCheckPeriod.
    std::vector<UnitResult> Tick();
    // Releases every line; a unit in progress is recorded as canceled (the operator's stop).
    void Stop();

    const std::vector<StationLine>& Lines() const { return lines_; }
    unsigned UnitsOk() const { return unitsOk_; }
    unsigned UnitsFailed() const { return unitsFailed_; }
    // Ports whose fixture is to be checked now.
    unsigned PortsToCheck() const;
    // "check the fixture: 3 failed in a row"; empty when the line's fixture is not suspect.
    static std::string FixtureText(const StationLine& line);
    Clock::time_point StartedAt() const { return startedAt_; }
    // The words an operator reads for a state.
    static const char* StateText(StationLineState state);
    // The same for a line: a port that has never opened is not lost but not there (yet).
    static const char* StateText(const StationLine& line);
    // StateText(line) with why the port is lost or the line held, when it is.
    static std::string StateWords(const StationLine& line);
    // The last unit's result when it did not end ok and no unit has begun since, with the
    // receiver's reason: "failed: Flash write error". Empty otherwise.
    static std::string LastFailureText(const StationLine& line);

private:
    void Arm(int32_t line);
    void Open(int32_t line);
    void Hold(int32_t line, const std::string& why);
    // After a stalled unit: the file offered again from its first entry.
    void OfferAfresh(int32_t line);
    // Counts the unit the line's watch has just ended, with the result it gave; empty while
    // the unit failed and may be served again.
    std::optional<UnitResult> EndUnit(int32_t line);
    UnitResult CountUnit(int32_t line, AttemptResult result);
    // The failed unit's chance to be served again is over: it counts as failed.
    std::optional<UnitResult> SettleRetry(int32_t line);
    // Offers the file again to the failed unit; false when it cannot be (the line is held or lost).
    bool OfferRetry(int32_t line);
    std::optional<UnitResult> LoseLine(int32_t line, const std::string& why);
    // Holds armed lines while the records store or the file is not right, and lets them go after.
    void LookAtProblems(std::vector<UnitResult>& ended);
    // Why no unit may be offered the file now; empty when one may. `beforeArming`: the file
    // is hashed unless it just was; otherwise only a file that changed on disk is.
    std::string ArmProblem(bool beforeArming);
    std::string RecordsProblem() const;

    const UpgradeList& list_;
    EventCallback callback_;
    const Recording* recording_;
    StationPolicy policy_;
    std::vector<StationLine> lines_;
    unsigned unitsOk_ = 0;
    unsigned unitsFailed_ = 0;
    Clock::time_point startedAt_{};
    bool stopped_ = false;
};

}  // namespace KelmorToolSet
