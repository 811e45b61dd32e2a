#pragma once
// A production station: every line armed with the same file at once, and unit after unit
// on each without anyone touching the PC. After a unit's result a line is armed again once
// its receiver has been quiet for the engine's gap, so a finished unit that stays attached
// and keeps asking is never upgraded twice, or at once when there is evidence that another
// unit is on the port (its code scanned, or a greeting with another id). A lost port is
// reopened every couple of seconds until its adapter is back. A unit that stops answering for
// the stall limit (between a package's entries too) ends as a timeout and the file is offered
// afresh. A line must not run unrecorded: while the records store cannot be written no line
// is offered the file, nor while a job's file on disk is not the one the job names. A unit
// that failed and asks again at once may be served again (a job's retries); a port whose
// units keep failing is said to need its fixture checked. Lines are independent otherwise:
// nothing one line meets touches another.
//
// No printing: the front end shows Lines() and hears what happens through its listener. The
// lines it serves and the clock are handed in. Used on the front end's thread only.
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
#include "station/StationClock.h"
#include "station/StationListener.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {

class FileGuard;
class UpgradeLineManager;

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
    Stopped,    // the station stopped serving this port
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
    // A unit without a word from its receiver this long has stalled.
    std::chrono::milliseconds stallLimit = LineWatch::kStallLimit;
};

struct StationLine {
    StationLine(UpgradeLineManager& lines, int32_t line, const Recording* recording, const StationClock& clock)
        : watch(lines, line, recording, clock)
    {
    }

    std::string port;
    std::string label;           // the port's fixture slot; empty: none
    StationLineState state = StationLineState::Opening;
    LineWatch watch;             // progress, rate, stalls, lost ports and the rows
    unsigned unitsOk = 0;
    unsigned unitsFailed = 0;
    unsigned unitsOther = 0;     // ended neither ok nor failed (UnitOutcome)
    unsigned failedInRow = 0;    // failed units since the last ok one
    bool checkFixture = false;   // failedInRow reached the policy's healthAfter
    std::optional<AttemptResult> lastResult;
    RecordClock::time_point lastResultAt{};
    std::string problem;         // why the port is lost or held, in words
    bool opened = false;         // the port has opened at least once: it can be lost, not mistyped
    bool askedWhileDone = false; // a receiver asks while the line waits for the quiet gap
    StationClock::Steady::time_point retryAt{};
    StationClock::Steady::time_point retryUntil{};  // Retrying: the failed unit's chance ends
};

class Station {
public:
    using Clock = StationClock::Steady;
    static constexpr auto kReopenPeriod = std::chrono::seconds(2);
    // How long a failed unit has to ask again to be served again: the quiet gap after which
    // a line counts its receiver as gone.
    static const std::chrono::milliseconds kRetryWindow;

    // Works on every line of `lines`. `recording` (may be null: nothing is recorded), `lines`
    // and `clock` outlive the station; while the recording's writer cannot write, no line is
    // offered the file, and lines wait, held, until it can.
    Station(UpgradeLineManager& lines, const UpgradeList& list, EventCallback callback, const Recording* recording,
            const StationClock& clock = SystemClock());

    // Before Start.
    void SetPolicy(StationPolicy policy);
    const StationPolicy& Policy() const { return policy_; }
    // Hears what happens; may be null. Outlives the station's calls.
    void SetListener(StationListener* listener) { listener_ = listener; }

    // Arms every line.
    void Start();
    // One event of a line, raised at `at`.
    void Apply(int32_t line, int32_t code, int32_t value, Clock::time_point at);
    // Text the receiver printed on `line`, heard at `at`.
    void OnText(int32_t line, const std::string& text, Clock::time_point at);
    // `code` was scanned for the next unit on `line`.
    void SetWaitingCode(int32_t line, const std::string& code);
    // Looks after what raises no event: lost ports, their reopening, stalled units, retries
    // whose chance is over, the records store and the file. Call every LineWatch::kCheckPeriod.
    void Tick();
    // The operator's first stop: no unit is armed any more, and the units under way go on to
    // their ends; each line is released as its unit ends. A retry still open is settled.
    void FinishUnderWay();
    bool Finishing() const { return finishing_; }
    // Units being served now (sending, writing, or between a package's entries).
    unsigned UnitsUnderWay() const;
    // Releases every line at once; a unit in progress is recorded as canceled.
    void Stop();

    const std::vector<StationLine>& Lines() const { return lines_; }
    unsigned UnitsOk() const { return unitsOk_; }
    unsigned UnitsFailed() const { return unitsFailed_; }
    unsigned UnitsOther() const { return unitsOther_; }
    // Ports whose fixture is to be checked now.
    unsigned PortsToCheck() const;
    Clock::time_point StartedAt() const { return startedAt_; }

    // "check the fixture: 3 failed in a row"; empty when the line's fixture is not suspect.
    static std::string FixtureText(const StationLine& line);
    // The words an operator reads for a state.
    static const char* StateText(StationLineState state);
    // The same for a line: a port that has never opened is not lost but not there (yet).
    static const char* StateText(const StationLine& line);
    // StateText(line) with why the port is lost or the line held, when it is, and how long
    // the next unit waits when a receiver asks too soon after a result.
    static std::string StateWords(const StationLine& line);
    // The last unit's result when it did not end ok and no unit has begun since, with the
    // receiver's reason: "failed: Flash write error". Empty otherwise.
    static std::string LastFailureText(const StationLine& line);

private:
    StationLine& At(int32_t line) { return lines_[static_cast<std::size_t>(line)]; }
    void SetState(int32_t line, StationLineState state, bool onItsOwn);
    void Arm(int32_t line);
    void Open(int32_t line);
    void Hold(int32_t line, const std::string& why);
    void Release(int32_t line);
    // After a stalled unit: the file offered again from its first entry.
    void OfferAfresh(int32_t line);
    void OnOffered(int32_t line);
    // Another unit is on a line that waits for its last unit to go: it is served at once.
    void ServeNextNow(int32_t line);
    // Counts the unit the line's watch has just ended, with the result it gave, unless it
    // failed and may be served again.
    void EndUnit(int32_t line);
    void CountUnit(int32_t line, AttemptResult result);
    // The failed unit's chance to be served again is over: it counts as failed.
    void SettleRetry(int32_t line);
    // Offers the file again to the failed unit; false when it cannot be (the line is held or lost).
    bool OfferRetry(int32_t line);
    void LoseLine(int32_t line, const std::string& why);
    void LookAt(int32_t line, Clock::time_point now);
    // Holds armed lines while the records store or the file is not right, and lets them go after.
    void LookAtProblems();
    void TellNews(int32_t line);
    void TellEarlierUpgrades();
    // Why no unit may be offered the file now; empty when one may. `beforeArming`: the file
    // is hashed unless it just was; otherwise only a file that changed on disk is.
    std::string ArmProblem(bool beforeArming);
    std::string RecordsProblem() const;
    bool ServesNewUnits() const { return !stopped_ && !finishing_; }

    UpgradeLineManager& manager_;
    const UpgradeList& list_;
    EventCallback callback_;
    const Recording* recording_;
    const StationClock& clock_;
    StationListener* listener_ = nullptr;
    StationPolicy policy_;
    std::vector<StationLine> lines_;
    unsigned unitsOk_ = 0;
    unsigned unitsFailed_ = 0;
    unsigned unitsOther_ = 0;
    Clock::time_point startedAt_{};
    bool finishing_ = false;
    bool stopped_ = false;
};

}  // namespace KelmorToolSet
