#pragma once
// The records row of one line's attempt: begun when the receiver takes an entry's header,
// fed what the receiver prints and the damaged messages that arrive, and ended with the
// result the line's watch decides. Rows are stamped with when their events happened, on the
// clock handed in, however late the front end gets to them.
//
// Text goes where the watch says it belongs: to the open attempt; after a result, to the
// attempt that just ended (the row is held back until the watch closes it, stamped with its
// result's time); otherwise to the next attempt (the greeting a receiver prints before it
// asks). Every row of a unit names it. Rows go to the front end's RecordWriter, which never
// blocks. Used on the front end's thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "records/AttemptResult.h"
#include "records/IsoTime.h"
#include "records/RecordWriter.h"
#include "station/Recording.h"
#include "station/StationClock.h"

namespace KelmorToolSet {

class UpgradeLine;
class UpgradeLineManager;

class AttemptRow {
public:
    using Clock = StationClock::Steady;

    // `lines`, `recording` (may be null: nothing recorded) and `clock` outlive the row.
    AttemptRow(UpgradeLineManager& lines, int32_t line, const Recording* recording, const StationClock& clock);
    void SetRecording(const Recording* recording) { recording_ = recording; }

    bool IsOpen() const { return open_; }
    // What the line sent until now is no attempt's of this row's: the next attempt counts from
    // here. Between two attempts the PC sends nothing, so each attempt counts from where the
    // last one ended (read when its end is handled, not when a later event is, which may
    // come after the next header and blocks went out).
    void CountBytesFromHere();
    // A row for the entry the line offers now; the receiver took its header at `at`. What was
    // heard before it (AddBeforeNext) is its first text.
    void Begin(Clock::time_point at);
    // What the receiver printed while its attempt runs.
    void AddText(const std::string& text);
    // What it printed after its attempt's result: that attempt's (while HoldsLast).
    void AddToLast(const std::string& text);
    // What it printed with no attempt open or held: the next attempt's, its greeting.
    void AddBeforeNext(const std::string& text);
    // A quiet gap: what was heard before it is no unit's.
    void ForgetBeforeNext() { before_.clear(); }
    // Heard since the last row ended and was closed: the greeting of whoever asks next.
    const std::string& BeforeNext() const { return before_; }
    void CountInvalidFrame();
    // The unit's own id, known now: the open row takes it at once, later rows of the unit with
    // their start.
    void NameUnit(const std::string& unitId);
    const std::optional<std::string>& UnitId() const { return unitId_; }
    // The id read is not this unit's after all (it was the unit before it).
    void ForgetUnitId() { unitId_.reset(); }
    // A code scanned for the next unit on this line; it waits while a unit is under way.
    void SetWaitingCode(std::string code) { waitingCode_ = std::move(code); }
    const std::optional<std::string>& WaitingCode() const { return waitingCode_; }
    // A unit begins at `at`: the waiting code is its, for every row of it.
    void StartUnit(Clock::time_point at);
    const std::optional<std::string>& ScannedCode() const { return scannedCode_; }
    // Asks the store whether `unit` (its id or code) took this file before this unit began;
    // the ticket of the question, empty when nothing is recorded.
    std::optional<int64_t> AskEarlierOk(const std::string& unit);
    // The unit is done: the next rows are another unit's.
    void ForgetUnit();
    // Ends the open attempt with `result`, which happened at `at`; the row is written at once.
    // What the receiver prints next is still its, until CloseLast.
    void Finish(AttemptResult result, Clock::time_point at);
    bool HoldsLast() const { return held_; }
    // What is printed from now on is not the last row's: what it heard after its result goes in.
    void CloseLast();
    // A row of its own for the entry offered at `offeredAt`, which its receiver never asked
    // for, ended with `result` at `at`.
    void RecordUntaken(Clock::time_point offeredAt, AttemptResult result, Clock::time_point at);
    // The writer's number (RecordWriter::Row) of the unit's last row ended; empty when the unit
    // has ended none (or nothing is recorded).
    const std::optional<RecordWriter::Row>& LastEnded() const { return lastEnded_; }

private:
    AttemptStart StartOfOfferedEntry() const;
    AttemptEnd EndNow(AttemptResult result);
    RecordWriter* Writer() const;
    const UpgradeLine& Line() const;

    UpgradeLineManager& lines_;
    int32_t line_;
    const Recording* recording_;
    const StationClock& clock_;
    bool open_ = false;
    bool held_ = false;
    RecordWriter::Row row_ = 0;
    bool rowHanded_ = false;
    Clock::time_point begunAt_{};
    RecordWriter::Row heldRow_ = 0;
    bool heldHanded_ = false;
    std::string textAfterResult_;  // of the held row
    uint64_t sentAtStart_ = 0;
    int64_t invalidFrames_ = 0;
    std::string text_;    // of the open row
    std::string before_;  // heard since the last row ended and was closed
    std::optional<std::string> unitId_;
    std::optional<std::string> scannedCode_;
    std::optional<std::string> waitingCode_;
    RecordClock::time_point unitStartedAt_{};
    std::optional<RecordWriter::Row> lastEnded_;
};

}  // namespace KelmorToolSet
