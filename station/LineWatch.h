#pragma once
// What a line is doing for the unit on it, decided in one place for every front end
// (upgradectl send and station, both pages of the window): what each of the line's events
// means, the progress and rate shown, whether a unit's transfer has stalled or its port has
// gone, what follows "Upgrade OK!" (a package's next entry to the same receiver), and the
// result its attempt's row ends with. Front ends apply their own policy to what it reports
// (send ends a port, a station arms it again, the window writes its texts); none reads the
// events on its own.
//
// A unit is one receiver taking the whole file: from its first request after the line was
// armed until its last entry's result, through the gaps between a package's entries, and
// through the retries a failed unit is given. It ends with its result, a lost port, a stall,
// the operator, or evidence of another unit: a code scanned for the port while the unit was
// not taking an entry, or a greeting whose id differs from the unit's. The line's thread
// weighs that evidence before it answers (ReceiverGate); without it, a receiver that asks in
// the unit's gaps is the same unit.
//
// What a receiver prints belongs to the unit that printed it: during an attempt, to that
// attempt; after a result and until a quiet gap (the engine's silence, about 6 s), to the
// attempt that ended; otherwise to the next unit (its greeting), and a unit's id is read only
// from that greeting and from its own attempts. Used on the front end's thread only; times are
// when each event happened, on the clock handed in.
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
#include "station/StationClock.h"
#include "station/UnitIdReader.h"

namespace KelmorToolSet {

class ReceiverGate;
class UpgradeLine;
class UpgradeLineManager;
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
    UnitSettled,    // another unit asked: the unit in hand has ended on that evidence
                    // (UnitResult(): failed for a retry that never came, incomplete for a package)
    EntryBegun,     // a receiver took an entry's header (EntriesDone() entries are in before it)
    Progress,       // Progress() moved: a block went out, or the receiver reported its writing
    EntryDone,      // a package entry ended "Upgrade OK!"; the next is offered to the same receiver
    UnitOk,         // the unit's last entry ended "Upgrade OK!"
    UnitFailed,     // the receiver reported "Upgrade Failure!"
    StrayOk,        // "Upgrade OK!" from a receiver that took nothing in this unit: not counted
    Canceled,       // the transfer was cancelled from the PC
    Disconnected,   // the line's thread ended
    Quiet,          // connected, nothing offered, and the receiver has been quiet a while
    AskedUnready,   // a receiver asked for the file while nothing was offered
    AnotherUnitHeard,  // after a unit's result, a receiver greeted with another unit's id
    PortLost,       // (Look) the port went away; a unit in progress ended `port-lost`
    Stalled,        // (Look) the unit's receiver stopped answering: it ended `timeout`
};

class LineWatch {
public:
    using Clock = StationClock::Steady;
    // How often a front end calls Look while no event comes.
    static constexpr std::chrono::milliseconds kCheckPeriod{250};
    // How long a unit may go without a word from its receiver before it counts as stalled.
    static constexpr std::chrono::milliseconds kStallLimit{60000};
    // The engine's quiet gap: a receiver silent this long is gone (or rebooted and silent).
    static const std::chrono::milliseconds kQuietGap;

    // `lines`, `recording` (may be null) and `clock` outlive the watch. The watch takes the
    // line's request gate.
    LineWatch(UpgradeLineManager& lines, int32_t line, const Recording* recording, const StationClock& clock);
    // Rows of later attempts go by `recording` (a front end that loaded another file).
    void SetRecording(const Recording* recording);
    // Another watch had the line meanwhile (the window's station): what the line sent until
    // now was not this watch's, and the line's request gate is this watch's again. Only while
    // the line has no thread.
    void TakeLineBack();
    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

    LineNews Apply(int32_t code, int32_t value, Clock::time_point at);
    // Text the receiver printed (taken from the line on EventText), heard at `at`.
    LineNews OnText(const std::string& text, Clock::time_point at);
    // What raises no event, looked at every kCheckPeriod: a lost port, a stall (each ends the
    // unit in progress and is said once), a quiet gap, and ids in text heard since the last look.
    LineNews Look(Clock::time_point now);
    // True once each time UnitId changed.
    bool TakeUnitIdNews();

    // A code scanned for the next unit on this line: it goes into that unit's rows. Scanned
    // while a unit is in hand and not taking an entry, it is evidence that the next receiver
    // to ask is another unit.
    void SetWaitingCode(std::string code);
    const std::optional<std::string>& WaitingCode() const { return row_.WaitingCode(); }
    // Whether the store's answer `ticket` (RecordWriter::TakeAnswers) is about this line's unit
    // (its id or code took the file before): the one in progress, or one that ended since.
    bool TakeEarlierOkAnswer(int64_t ticket);

    // A unit whose receiver reports a failure keeps its name and code for this many more
    // attempts, in case it asks again (a station's retries); 0: every failure ends the unit.
    void SetRetries(unsigned retries) { retries_ = retries; }
    // The last attempt failed and the unit may still be served again: the next header a
    // receiver takes on this line begins that unit's next attempt, unless it is another unit.
    bool RetryOpen() const { return retryOpen_; }
    // The unit's chance to be served again is over.
    void EndRetry();
    // The unit's attempt in progress or last, from 1.
    unsigned Attempt() const { return attempt_; }

    // Endings that come from the front end, each with the result it means. A unit between
    // two entries ends with a row for the entry its receiver never asked for.
    void EndTimedOut(Clock::time_point now);     // the front end gave up waiting: timeout
    void EndByOperator(Clock::time_point now);   // the operator stopped it: canceled

    LinePhase Phase() const { return phase_; }
    bool InUnit() const;
    // 0..120 on every front end's scale (LineProgress.h); 0: nothing to show.
    uint32_t Progress() const { return progress_; }
    const TransferRate& Rate() const { return rate_; }
    // Entries of the unit in progress (or the last one) that ended "Upgrade OK!".
    unsigned EntriesDone() const { return entriesDone_; }
    // How the last unit ended; empty until one has.
    std::optional<AttemptResult> UnitResult() const { return unitResult_; }
    // The last unit ended while its receiver wrote its flash: it may not start again.
    bool EndedWhileWriting() const { return endedWhileWriting_; }
    // The id the unit in progress, or the last one, gave of itself; empty when it gave none
    // (or no pattern reads ids).
    const std::optional<std::string>& UnitId() const { return shownUnitId_; }
    // The code scanned for the unit in progress or the last one.
    const std::optional<std::string>& ScannedCode() const { return scannedCode_; }
    // Why the last unit did not end ok, in the receiver's words: the last line it printed
    // before it reported its failure ("Flash write error"). Empty after a success, when the
    // receiver printed nothing, and from the moment the next attempt begins.
    const std::string& FailureReason() const { return failureReason_; }
    // The last entry begun (LineNews::EntryBegun) was a new unit's first, not a retry's or a
    // package's next entry.
    bool UnitJustBegan() const { return unitJustBegan_; }
    // The writer's number (RecordWriter::Row) of the last row of the unit in hand or the last
    // one; empty when it has none.
    const std::optional<RecordWriter::Row>& UnitLastRow() const { return row_.LastEnded(); }
    // What followed the last "Upgrade OK!" this watch counted.
    AfterUpgradeOk LastAdvance() const { return lastAdvance_; }

private:
    UpgradeLine& Line() const;
    bool InHand() const { return InUnit() || retryOpen_; }
    void BeginEntry(Clock::time_point at);
    LineNews OnUpgradeOk(Clock::time_point at);
    LineNews OnUpgradeFailure(Clock::time_point at);
    LineNews OnNewReceiver(Clock::time_point at);
    // Ends the unit in progress: its open row, or else the entry offered and never taken.
    void EndUnit(AttemptResult result, Clock::time_point at);
    // What is heard from here on is the next unit's.
    void ForgetUnit();
    // The receiver has been quiet for the engine's gap: the last row's text is complete, and
    // what was heard before the gap is no unit's.
    void QuietGapPassed();
    // Where in `text` a line begins that names a unit other than the one whose row is held.
    std::size_t OtherUnitFrom(const std::string& text) const;
    void HearBeforeNext(const std::string& text);
    // Reads the unit's id from the text heard; `force`: now, however recently it was read.
    bool ReadUnitId(bool force, Clock::time_point now);
    void Name(const std::string& id);
    // Asks once per unit whether `unit` took the file before.
    void AskEarlierOk(const std::string& unit);
    void TellGate();

    UpgradeLineManager& lines_;
    int32_t line_;
    const StationClock& clock_;
    std::shared_ptr<UpgradeLine> upgradeLine_;
    std::shared_ptr<ReceiverGate> gate_;
    AttemptRow row_;
    UnitIdReader unitIdReader_;
    std::shared_ptr<const UnitIdPattern> pattern_;
    std::optional<std::string> shownUnitId_;
    std::optional<std::string> scannedCode_;
    std::optional<std::string> lastUnitId_;      // of the unit whose row is held, or the unit in hand
    std::optional<std::string> settledUnitId_;   // of a unit evidence just ended: not the next unit's
    bool unitIdNews_ = false;
    std::vector<std::string> asked_;      // of the unit under way: its id and code, asked once each
    std::vector<int64_t> unanswered_;     // tickets of questions asked, the newest few
    LinePhase phase_ = LinePhase::Idle;
    uint32_t progress_ = 0;
    TransferRate rate_;
    unsigned entriesDone_ = 0;
    std::optional<AttemptResult> unitResult_;
    bool endedWhileWriting_ = false;
    AfterUpgradeOk lastAdvance_;
    Clock::time_point lastActivity_{};
    Clock::time_point lastHeardAt_{};
    Clock::time_point offeredAt_{};
    bool lostTold_ = false;
    std::string failureReason_;
    unsigned retries_ = 0;
    unsigned attempt_ = 0;
    bool retryOpen_ = false;
    bool unitJustBegan_ = false;
    std::chrono::milliseconds stallLimit_ = kStallLimit;
};

}  // namespace KelmorToolSet
