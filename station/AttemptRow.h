#pragma once
// The records row of one line's attempt: begun when the receiver takes an entry's header,
// fed what the receiver prints and the damaged messages that arrive, and ended with the
// result the line's watch decides. What the receiver printed before it asked (its greeting
// at power-on) goes into the row of the attempt that follows; each row of a unit names it. Rows go to the front end's RecordWriter, which never
// blocks. Used on the front end's thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "records/AttemptResult.h"
#include "records/IsoTime.h"
#include "records/RecordWriter.h"
#include "station/Recording.h"

namespace KelmorToolSet {

class UpgradeLine;

class AttemptRow {
public:
    // `recording` (may be null: nothing recorded) outlives the row.
    AttemptRow(const UpgradeLine& line, const Recording* recording);
    void SetRecording(const Recording* recording) { recording_ = recording; }

    bool IsOpen() const { return open_; }
    // What the line sent until now is no attempt's of this row's: the next attempt counts from
    // here. Between two attempts the PC sends nothing, so each attempt counts from where the
    // last one ended (read when its end is handled, not when a later event is, which may
    // come after the next header and blocks went out).
    void CountBytesFromHere();
    // A row for the entry the line offers now; the receiver has just taken its header.
    void Begin();
    void AddText(const std::string& text);
    void CountInvalidFrame();
    // The unit's own id, known now: the open row takes it at once, later rows of the unit with
    // their start.
    void NameUnit(const std::string& unitId);
    const std::optional<std::string>& UnitId() const { return unitId_; }
    // A code scanned for the next unit on this line; it waits while a unit is under way.
    void SetWaitingCode(std::string code) { waitingCode_ = std::move(code); }
    const std::optional<std::string>& WaitingCode() const { return waitingCode_; }
    // A unit begins: the waiting code is its, for every row of it.
    void StartUnit();
    const std::optional<std::string>& ScannedCode() const { return scannedCode_; }
    // Asks the store whether `unit` (its id or code) took this file before this unit began;
    // the ticket of the question, empty when nothing is recorded.
    std::optional<int64_t> AskEarlierOk(const std::string& unit);
    // The unit is done: the next rows are another unit's.
    void ForgetUnit();
    void Finish(AttemptResult result);
    // A row of its own for the entry the line offers now, which its receiver never asked for:
    // from `offeredAt` until now, ended with `result`.
    void RecordUntaken(RecordClock::time_point offeredAt, AttemptResult result);

private:
    AttemptStart StartOfOfferedEntry() const;
    AttemptEnd EndNow(AttemptResult result);
    RecordWriter* Writer() const;

    const UpgradeLine& line_;
    const Recording* recording_;
    bool open_ = false;
    RecordWriter::Row row_ = 0;
    bool rowHanded_ = false;
    uint64_t sentAtStart_ = 0;
    int64_t invalidFrames_ = 0;
    std::string text_;  // of the open row, or heard since the last row ended
    std::optional<std::string> unitId_;
    std::optional<std::string> scannedCode_;
    std::optional<std::string> waitingCode_;
    RecordClock::time_point unitStartedAt_{};
};

}  // namespace KelmorToolSet
