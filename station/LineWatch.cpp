#include "LineWatch.h"

#include <algorithm>

#include "engine/EventCode.h"
#include "engine/LineProgress.h"
#include "engine/ReadTiming.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineManager.h"
#include "station/ReceiverGate.h"
#include "station/UnitIdPattern.h"

namespace KelmorToolSet {

namespace {

constexpr std::size_t kLongestReason = 120;

// What a receiver printed, made safe to show anywhere: control bytes and bytes outside ASCII
// become '?', blanks at either end go, and a long line keeps its start.
std::string ShownReason(std::string text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    text.erase(0, first);
    text.erase(text.find_last_not_of(" \t") + 1);
    if (text.size() > kLongestReason)
        text = text.substr(0, kLongestReason) + "...";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    return text;
}

// Events that are the receiver speaking (as against the PC's own doings).
bool FromReceiver(int32_t code)
{
    switch (code) {
    case EventUnreadyForRequest:
    case EventConnectionEstablished:
    case EventWriteProgress:
    case EventBlockSent:
    case EventInvalidFrame:
    case EventUpgradeOk:
    case EventUpgradeFailed:
    case EventText:
    case EventNewReceiver:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The engine's silence: this many empty reads in a row.
const std::chrono::milliseconds LineWatch::kQuietGap =
    kReadAttemptPeriod * kReadAttempts * (SilenceCount::kSilentAfter + 1);

LineWatch::LineWatch(UpgradeLineManager& lines, int32_t line, const Recording* recording, const StationClock& clock)
    : lines_(lines), line_(line), clock_(clock), upgradeLine_(lines.Line(line)),
      gate_(std::make_shared<ReceiverGate>(recording ? recording->unitIdPattern : nullptr)),
      row_(lines, line, recording, clock), unitIdReader_(recording ? recording->unitIdPattern : nullptr),
      pattern_(recording ? recording->unitIdPattern : nullptr), lastAdvance_(AfterUpgradeOk::NoList)
{
    const std::shared_ptr<ReceiverGate> gate = gate_;
    upgradeLine_->SetRequestGate([gate](const std::string& heard) { return gate->AnotherUnit(heard); });
}

void LineWatch::SetRecording(const Recording* recording)
{
    row_.SetRecording(recording);
    pattern_ = recording ? recording->unitIdPattern : nullptr;
    unitIdReader_.SetPattern(pattern_);
    gate_->SetPattern(pattern_);
}

void LineWatch::TakeLineBack()
{
    row_.CountBytesFromHere();
    const std::shared_ptr<ReceiverGate> gate = gate_;
    upgradeLine_->SetRequestGate([gate](const std::string& heard) { return gate->AnotherUnit(heard); });
}

UpgradeLine& LineWatch::Line() const
{
    return *upgradeLine_;
}

bool LineWatch::InUnit() const
{
    return phase_ == LinePhase::Sending || phase_ == LinePhase::Writing || phase_ == LinePhase::NextEntry;
}

LineNews LineWatch::Apply(int32_t code, int32_t value, Clock::time_point at)
{
    lastActivity_ = at;
    if (FromReceiver(code)) {
        if (!row_.IsOpen() && at - lastHeardAt_ >= kQuietGap)
            QuietGapPassed();
        lastHeardAt_ = at;
    }
    switch (code) {
    case EventConnected:
        lostTold_ = false;
        return LineNews::Connected;
    case EventOpenFailed:
        phase_ = LinePhase::Idle;
        return LineNews::OpenFailed;
    case EventReady:
        offeredAt_ = at;
        if (InUnit())
            return LineNews::Nothing;  // a package's next entry, for the same receiver
        phase_ = LinePhase::Offered;
        progress_ = 0;
        return LineNews::Offered;
    case EventNewReceiver:
        return OnNewReceiver(at);
    case EventConnectionEstablished:
        BeginEntry(at);
        return LineNews::EntryBegun;
    case EventBlockSent: {
        rate_.OnBlock(static_cast<uint32_t>(value), at);
        // An entry that claims no data gives no place on the scale: the progress stays.
        const uint32_t progress = BlockProgress(Line(), value);
        if (progress == 0)
            return LineNews::Nothing;
        progress_ = progress;
        return LineNews::Progress;
    }
    case EventWriteProgress:
        progress_ = WriteProgress(value);
        if (phase_ == LinePhase::Sending)
            phase_ = LinePhase::Writing;
        return LineNews::Progress;
    case EventInvalidFrame:
        row_.CountInvalidFrame();
        return LineNews::Nothing;
    case EventUpgradeOk:
        return OnUpgradeOk(at);
    case EventUpgradeFailed:
        return OnUpgradeFailure(at);
    case EventUserCanceled:
        EndUnit(AttemptResult::Canceled, at);
        return LineNews::Canceled;
    case EventDisconnected:
        // The thread ended on a request: whatever was under way was stopped from the PC, and
        // nothing more will be heard on this port.
        EndUnit(AttemptResult::Canceled, at);
        row_.CloseLast();
        return LineNews::Disconnected;
    case EventIdle:
        QuietGapPassed();
        return LineNews::Quiet;
    case EventUnreadyForRequest:
        return LineNews::AskedUnready;
    default:
        return LineNews::Nothing;
    }
}

LineNews LineWatch::OnNewReceiver(Clock::time_point at)
{
    if (!InHand())
        return LineNews::Nothing;  // the unit was settled meanwhile: the next one begins anyway
    settledUnitId_ = row_.UnitId();
    if (InUnit()) {
        // The unit left between a package's entries; the line's thread has offered the next
        // unit the file from its first entry.
        EndUnit(AttemptResult::Incomplete, at);
        Line().RestartList();
    } else {
        // The failed unit never asked again.
        retryOpen_ = false;
        ForgetUnit();
    }
    return LineNews::UnitSettled;
}

void LineWatch::BeginEntry(Clock::time_point at)
{
    progress_ = BlockProgress(Line(), 0);
    if (const UpgradeBufPtr entry = Line().CurrentListEntry())
        rate_.Begin(entry->Header.DataLength, at);
    const bool newUnit = !InUnit() && !retryOpen_;
    unitJustBegan_ = newUnit;
    if (!InUnit()) {
        entriesDone_ = 0;
        unitResult_.reset();
        endedWhileWriting_ = false;
        failureReason_.clear();
        if (retryOpen_) {
            // The failed unit asked again: the same unit, its next attempt.
            retryOpen_ = false;
            ++attempt_;
        } else {
            attempt_ = 1;
            row_.StartUnit(at);
            scannedCode_ = row_.ScannedCode();
        }
    }
    // The greeting it printed before it asked names it, unless that is the unit evidence has
    // just told apart from it.
    if (newUnit) {
        unitIdReader_.Forget();
        if (shownUnitId_) {
            shownUnitId_.reset();
            unitIdNews_ = true;
        }
    }
    unitIdReader_.Hear(row_.BeforeNext());
    ReadUnitId(true, at);
    if (newUnit && settledUnitId_ && row_.UnitId() == settledUnitId_) {
        row_.ForgetUnitId();
        shownUnitId_.reset();
    }
    settledUnitId_.reset();
    phase_ = LinePhase::Sending;
    if (newUnit) {
        if (const std::optional<std::string>& id = row_.UnitId())
            AskEarlierOk(*id);
        if (const std::optional<std::string>& code = row_.ScannedCode())
            AskEarlierOk(*code);
    }
    lastUnitId_ = row_.UnitId();
    TellGate();
    // A receiver that asks for the header again (it restarted the entry) goes on in the same
    // row: it has reported nothing, so nothing has ended.
    if (!row_.IsOpen())
        row_.Begin(at);
}

LineNews LineWatch::OnUpgradeOk(Clock::time_point at)
{
    if (!InUnit())
        return LineNews::StrayOk;
    ReadUnitId(true, at);
    row_.Finish(AttemptResult::Ok, at);
    ++entriesDone_;
    lastAdvance_ = AdvanceAfterUpgradeOk(Line());
    lastUnitId_ = row_.UnitId();
    switch (lastAdvance_) {
    case AfterUpgradeOk::NextEntryOffered:
        // The same receiver is to ask for the next entry; the line stays in the unit.
        phase_ = LinePhase::NextEntry;
        progress_ = 0;
        offeredAt_ = at;
        TellGate();
        return LineNews::EntryDone;
    case AfterUpgradeOk::ListFinished:
    case AfterUpgradeOk::NoList:
        break;
    }
    phase_ = LinePhase::Idle;
    progress_ = kProgressFinished;
    unitResult_ = AttemptResult::Ok;
    ForgetUnit();
    return LineNews::UnitOk;
}

LineNews LineWatch::OnUpgradeFailure(Clock::time_point at)
{
    if (!InUnit())
        return LineNews::Nothing;  // nothing of this unit was sent: there is no attempt to fail
    EndUnit(AttemptResult::Failed, at);
    failureReason_ = ShownReason(Line().TextBeforeStatus());
    return LineNews::UnitFailed;
}

LineNews LineWatch::OnText(const std::string& text, Clock::time_point at)
{
    if (text.empty())
        return LineNews::Nothing;
    LineNews news = LineNews::Nothing;
    if (row_.IsOpen()) {
        row_.AddText(text);
        unitIdReader_.Hear(text);
        ReadUnitId(false, at);
    } else {
        if (at - lastHeardAt_ >= kQuietGap)
            QuietGapPassed();
        std::size_t own = 0;  // of `text`, what belongs to the row held after its result
        if (row_.HoldsLast()) {
            own = OtherUnitFrom(text);
            row_.AddToLast(text.substr(0, own));
            if (own < text.size()) {
                // Another unit greets: the last row's text ends here, and the rest is the
                // next unit's.
                row_.CloseLast();
                settledUnitId_ = lastUnitId_;
                news = LineNews::AnotherUnitHeard;
            }
        }
        if (own < text.size())
            HearBeforeNext(text.substr(own));
    }
    lastHeardAt_ = at;
    lastActivity_ = at;
    return news;
}

void LineWatch::HearBeforeNext(const std::string& text)
{
    // Read for an id only once a receiver asks: then it is known whose greeting it was.
    row_.AddBeforeNext(text);
}

std::size_t LineWatch::OtherUnitFrom(const std::string& text) const
{
    if (!pattern_ || !lastUnitId_)
        return text.size();
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos)
            break;
        if (end > from)
            if (const std::optional<std::string> id = pattern_->FirstIn(std::string_view(text).substr(from, end - from));
                id && *id != *lastUnitId_)
                return from;
        from = end + 1;
    }
    return text.size();
}

void LineWatch::QuietGapPassed()
{
    row_.CloseLast();
    if (InHand())
        return;
    // What was heard before the gap is nobody's greeting: the next unit's is still to come.
    row_.ForgetBeforeNext();
}

LineNews LineWatch::Look(Clock::time_point now)
{
    if (!lostTold_ && Line().IoStatus().IsLost()) {
        lostTold_ = true;
        EndUnit(AttemptResult::PortLost, now);
        row_.CloseLast();
        progress_ = 0;
        return LineNews::PortLost;
    }
    if (InUnit() && now - lastActivity_ > stallLimit_) {
        // The receiver stopped answering, mid-transfer or between a package's entries.
        EndUnit(AttemptResult::Timeout, now);
        progress_ = 0;
        return LineNews::Stalled;
    }
    if (!row_.IsOpen() && now - lastHeardAt_ >= kQuietGap)
        QuietGapPassed();
    ReadUnitId(false, now);
    return LineNews::Nothing;
}

bool LineWatch::TakeUnitIdNews()
{
    ReadUnitId(false, clock_.Now());
    const bool news = unitIdNews_;
    unitIdNews_ = false;
    return news;
}

void LineWatch::SetWaitingCode(std::string code)
{
    row_.SetWaitingCode(std::move(code));
    // Scanned while the unit in hand takes an entry, the code is for the unit after it.
    if (InHand() && phase_ != LinePhase::Sending && phase_ != LinePhase::Writing)
        gate_->CodeScanned();
}

bool LineWatch::ReadUnitId(bool force, Clock::time_point now)
{
    if (!unitIdReader_.Read(now, force))
        return false;
    Name(*unitIdReader_.Id());
    return true;
}

void LineWatch::Name(const std::string& id)
{
    shownUnitId_ = id;
    unitIdNews_ = true;
    row_.NameUnit(id);
    if (InUnit()) {
        lastUnitId_ = id;
        TellGate();
        AskEarlierOk(id);
    }
}

void LineWatch::TellGate()
{
    if (InHand())
        gate_->UnitInHand(lastUnitId_);
    else
        gate_->NoUnit();
}

void LineWatch::AskEarlierOk(const std::string& unit)
{
    if (std::find(asked_.begin(), asked_.end(), unit) != asked_.end())
        return;
    asked_.push_back(unit);
    if (const std::optional<int64_t> ticket = row_.AskEarlierOk(unit)) {
        // Only a unit that took the file before gets an answer: the oldest unanswered
        // questions are let go.
        constexpr std::size_t kKept = 64;
        if (unanswered_.size() >= kKept)
            unanswered_.erase(unanswered_.begin());
        unanswered_.push_back(*ticket);
    }
}

bool LineWatch::TakeEarlierOkAnswer(int64_t ticket)
{
    const auto found = std::find(unanswered_.begin(), unanswered_.end(), ticket);
    if (found == unanswered_.end())
        return false;
    unanswered_.erase(found);
    return true;
}

void LineWatch::EndUnit(AttemptResult result, Clock::time_point at)
{
    const bool inUnit = InUnit();
    if (inUnit)
        ReadUnitId(true, at);
    if (row_.IsOpen())
        row_.Finish(result, at);
    else if (phase_ == LinePhase::NextEntry)
        row_.RecordUntaken(offeredAt_, result, at);
    if (inUnit) {
        unitResult_ = result;
        endedWhileWriting_ = phase_ == LinePhase::Writing;
        lastUnitId_ = row_.UnitId();
        // A failed unit may ask again at once; until it does or its chance is over, it is
        // still the unit on the line.
        retryOpen_ = result == AttemptResult::Failed && attempt_ <= retries_;
        phase_ = LinePhase::Idle;
        if (retryOpen_)
            TellGate();
        else
            ForgetUnit();
    }
    phase_ = LinePhase::Idle;
}

void LineWatch::EndRetry()
{
    if (!retryOpen_)
        return;
    retryOpen_ = false;
    ForgetUnit();
}

void LineWatch::ForgetUnit()
{
    asked_.clear();
    row_.ForgetUnit();
    unitIdReader_.Forget();
    gate_->NoUnit();
}

void LineWatch::EndTimedOut(Clock::time_point now)
{
    EndUnit(AttemptResult::Timeout, now);
    row_.CloseLast();
}

void LineWatch::EndByOperator(Clock::time_point now)
{
    EndUnit(AttemptResult::Canceled, now);
    row_.CloseLast();
}

}  // namespace KelmorToolSet
