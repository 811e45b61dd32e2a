#pragma once
// What a line is doing for the unit on it, decided in one place for every front end
// (upgradectl send and station, both pages of the window): what each of the line's events
// means, the progress and rate shown, whether a unit's transfer has stalled or its port has
// gone, what follows "Upgrade OK!" (a package's next entry to the same receiver), and the
// result its attempt's row ends with. Front ends apply their own policy to what it reports
// (send ends a port, a station arms it again, the window writes its texts); none reads the
// events on its own.
//
// A unit is one receiver taking the whole file: from the header of its first entry until its
// last entry's result, through the gaps between a package's entries. Used on the front end's
// thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/TransferRate.h"
#include "records/AttemptResult.h"
#include "records/IsoTime.h"
#include "station/AttemptRow.h"
#include "station/Recording.h"
#include "station/UnitIdReader.h"

namespace KelmorToolSet {

class UpgradeLine;
enum class AfterUpgradeOk;  // LineProgress.h

enum class LinePhase {
    Idle,       // no unit: nothing offered, or the line has no thread
    Offered,    // an entry is offered; no receiver has asked for it yet
    Sending,    // a unit's receiver takes an entry
    Writing,    // the receiver writes its flash
    NextEntry,  // a package entry is in: the same receiver is to ask for the next one
};

// What an event meant.
enum class LineNews {
    Nothing,
    Connected,      // the port is open
    OpenFailed,     // the port did not open (OpenStatus says why); the thread has ended
    Offered,        // an entry is offered to a receiver that is not in a unit
    EntryBegun,     // a receiver took an entry's header (EntriesDone() entries are in before it)
    Progress,       // Progress() moved: a block went out, or the receiver reported its writing
    EntryDone,      // a package entry ended "Upgrade OK!"; the next is offered to the same receiver
    UnitOk,         // the unit's last entry ended "Upgrade OK!"
    UnitFailed,     // the receiver reported "Upgrade Failure!"
    StrayOk,        // "Upgrade OK!" from a receiver that took nothing in this unit: not counted
    Canceled,       // the transfer was cancelled from the PC
    Disconnected,   // the line's thread ended
    Quiet,          // connected, nothing offered, and the receiver has been quiet a while
};

class LineWatch {
public:
    using Clock = std::chrono::steady_clock;
    // How often a front end calls PortLost and Stalled while no event comes.
    static constexpr std::chrono::milliseconds kCheckPeriod{250};
    // How long a unit may go without a word from its receiver before it counts as stalled:
    // a minute. UPGRADETOOL_TEST_STALL_LIMIT_MS sets another, for tests only.
    static std::chrono::milliseconds StallLimit();

    // `recording` (may be null) outlives the watch.
    LineWatch(int32_t line, const Recording* recording);
    // Rows of later attempts go by `recording` (a front end that loaded another file).
    void SetRecording(const Recording* recording);
    // Another watch had the line meanwhile (the window's station): what the line sent until
    // now was not this watch's. Only while the line has no thread.
    void CountBytesFromHere() { row_.CountBytesFromHere(); }

    LineNews Apply(int32_t code, int32_t value, Clock::time_point now);
    // Text the receiver printed (taken from the line on EventText).
    void OnText(const std::string& text);
    // True once each time UnitId changed. Reads text heard and not yet read, so a front end
    // calls it after each event and every kCheckPeriod.
    bool TakeUnitIdNews();

    // A code scanned for the next unit on this line: it goes into that unit's rows.
    void SetWaitingCode(std::string code) { row_.SetWaitingCode(std::move(code)); }
    const std::optional<std::string>& WaitingCode() const { return row_.WaitingCode(); }
    // Whether the store's answer `ticket` (RecordWriter::TakeAnswers) is about this line's unit:
    // its id or code took the file before.
    bool AskedEarlierOk(int64_t ticket) const;

    // A unit whose receiver reports a failure keeps its name and code for this many more
    // attempts, in case it asks again (a station's retries); 0: every failure ends the unit.
    void SetRetries(unsigned retries) { retries_ = retries; }
    // The last attempt failed and the unit may still be served again: the next header a
    // receiver takes on this line begins that unit's next attempt.
    bool RetryOpen() const { return retryOpen_; }
    // The unit's chance to be served again is over; what is heard from here on is the next
    // unit's.
    void EndRetry();
    // The unit's attempt in progress or last, from 1.
    unsigned Attempt() const { return attempt_; }

    // What raises no event. True once when the line's port has gone while the line used it;
    // a unit in progress ends `port-lost`. The words for it: PortFailureText(line.IoStatus()).
    bool PortLost();
    // True when a unit has had no word from its receiver for the stall limit.
    bool Stalled(Clock::time_point now) const;

    // Endings that come from the front end, each with the result it means. A unit between
    // two entries ends with a row for the entry its receiver never asked for.
    void EndStalled();      // the receiver stopped answering: timeout
    void EndTimedOut();     // the front end gave up waiting: timeout
    void EndByOperator();   // the operator stopped it (Reset, Stop, Ctrl-C, another file): canceled

    LinePhase Phase() const { return phase_; }
    bool InUnit() const;
    // 0..120 on every front end's scale (LineProgress.h); 0: nothing to show.
    uint32_t Progress() const { return progress_; }
    const TransferRate& Rate() const { return rate_; }
    // Entries of the unit in progress (or the last one) that ended "Upgrade OK!".
    unsigned EntriesDone() const { return entriesDone_; }
    // How the last unit ended; empty until one has.
    std::optional<AttemptResult> UnitResult() const { return unitResult_; }
    // The id the unit in progress, or the last one, gave of itself; empty when it gave none
    // (or no pattern reads ids).
    const std::optional<std::string>& UnitId() const { return shownUnitId_; }
    // Why the last unit did not end ok, in the receiver's words: the last line it printed
    // before it reported its failure ("Flash write error"). Empty after a success, when the
    // receiver printed nothing, and from the moment the next attempt begins.
    const std::string& FailureReason() const { return failureReason_; }
    // What followed the last "Upgrade OK!" this watch counted.
    AfterUpgradeOk LastAdvance() const { return lastAdvance_; }

private:
    UpgradeLine& Line() const;
    void BeginEntry(Clock::time_point now);
    LineNews OnUpgradeOk();
    LineNews OnUpgradeFailure();
    // Ends the unit in progress: its open row, or else the entry offered and never taken.
    void EndUnit(AttemptResult result);
    // What is heard from here on is the next unit's.
    void ForgetUnit();
    // Reads the unit's id from the text heard; `force`: now, however recently it was read.
    bool ReadUnitId(bool force);
    // Asks once per unit whether `unit` took the file before.
    void AskEarlierOk(const std::string& unit);

    int32_t line_;
    std::shared_ptr<UpgradeLine> upgradeLine_;
    AttemptRow row_;
    UnitIdReader unitIdReader_;
    std::optional<std::string> shownUnitId_;
    bool unitIdNews_ = false;
    std::vector<std::pair<std::string, int64_t>> asked_;  // of the unit under way: key, ticket
    LinePhase phase_ = LinePhase::Idle;
    uint32_t progress_ = 0;
    TransferRate rate_;
    unsigned entriesDone_ = 0;
    std::optional<AttemptResult> unitResult_;
    AfterUpgradeOk lastAdvance_;
    Clock::time_point lastActivity_{};
    RecordClock::time_point offeredAt_{};
    bool lostTold_ = false;
    std::string failureReason_;
    unsigned retries_ = 0;
    unsigned attempt_ = 0;
    bool retryOpen_ = false;
};

}  // namespace KelmorToolSet
