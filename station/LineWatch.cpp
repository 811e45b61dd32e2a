#include "LineWatch.h"

#include <cstdlib>

#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "engine/UpgradeLine.h"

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

}  // namespace

namespace {

constexpr std::chrono::milliseconds kStallLimit = std::chrono::seconds(60);
constexpr const char* kStallLimitHook = "UPGRADETOOL_TEST_STALL_LIMIT_MS";

}  // namespace

std::chrono::milliseconds LineWatch::StallLimit()
{
    static const std::chrono::milliseconds limit = [] {
        const char* value = std::getenv(kStallLimitHook);
        const long long ms = value ? std::atoll(value) : 0;
        return ms > 0 ? std::chrono::milliseconds(ms) : kStallLimit;
    }();
    return limit;
}

LineWatch::LineWatch(int32_t line, const Recording* recording)
    : line_(line), upgradeLine_(GetLineManager().Line(line)), row_(*upgradeLine_, recording),
      unitIdReader_(recording ? recording->unitIdPattern : nullptr), lastAdvance_(AfterUpgradeOk::NoList)
{
}

void LineWatch::SetRecording(const Recording* recording)
{
    row_.SetRecording(recording);
    unitIdReader_.SetPattern(recording ? recording->unitIdPattern : nullptr);
}

UpgradeLine& LineWatch::Line() const
{
    return *upgradeLine_;
}

bool LineWatch::InUnit() const
{
    return phase_ == LinePhase::Sending || phase_ == LinePhase::Writing || phase_ == LinePhase::NextEntry;
}

LineNews LineWatch::Apply(int32_t code, int32_t value, Clock::time_point now)
{
    lastActivity_ = now;
    switch (code) {
    case EventConnected:
        lostTold_ = false;
        return LineNews::Connected;
    case EventOpenFailed:
        phase_ = LinePhase::Idle;
        return LineNews::OpenFailed;
    case EventReady:
        offeredAt_ = RecordClock::now();
        if (InUnit())
            return LineNews::Nothing;  // a package's next entry, for the same receiver
        phase_ = LinePhase::Offered;
        progress_ = 0;
        return LineNews::Offered;
    case EventConnectionEstablished:
        BeginEntry(now);
        return LineNews::EntryBegun;
    case EventBlockSent: {
        rate_.OnBlock(static_cast<uint32_t>(value), now);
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
        return OnUpgradeOk();
    case EventUpgradeFailed:
        return OnUpgradeFailure();
    case EventUserCanceled:
        EndUnit(AttemptResult::Canceled);
        return LineNews::Canceled;
    case EventDisconnected:
        // The thread ended on a request: whatever was under way was stopped from the PC.
        EndUnit(AttemptResult::Canceled);
        return LineNews::Disconnected;
    case EventIdle:
        return LineNews::Quiet;
    default:
        return LineNews::Nothing;
    }
}

void LineWatch::BeginEntry(Clock::time_point now)
{
    progress_ = BlockProgress(Line(), 0);
    if (const UpgradeBufPtr entry = Line().CurrentListEntry())
        rate_.Begin(entry->Header.DataLength, now);
    if (!InUnit()) {
        entriesDone_ = 0;
        unitResult_.reset();
        failureReason_.clear();
        if (retryOpen_) {
            // The failed unit asked again: the same unit, its next attempt.
            retryOpen_ = false;
            ++attempt_;
        } else {
            attempt_ = 1;
            row_.StartUnit();
        }
    }
    // The greeting the receiver printed before it asked names the unit in the row it begins.
    const bool newUnit = !InUnit();
    ReadUnitId(true);
    phase_ = LinePhase::Sending;
    if (newUnit) {
        if (const std::optional<std::string>& id = row_.UnitId())
            AskEarlierOk(*id);
        if (const std::optional<std::string>& code = row_.ScannedCode())
            AskEarlierOk(*code);
    }
    // A receiver that asks for the header again (it restarted the entry) goes on in the same
    // row: it has reported nothing, so nothing has ended.
    if (!row_.IsOpen())
        row_.Begin();
}

LineNews LineWatch::OnUpgradeOk()
{
    if (!InUnit())
        return LineNews::StrayOk;
    ReadUnitId(true);
    row_.Finish(AttemptResult::Ok);
    ++entriesDone_;
    lastAdvance_ = AdvanceAfterUpgradeOk(Line());
    switch (lastAdvance_) {
    case AfterUpgradeOk::NextEntryOffered:
        // The same receiver is to ask for the next entry; the line stays in the unit.
        phase_ = LinePhase::NextEntry;
        progress_ = 0;
        offeredAt_ = RecordClock::now();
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

LineNews LineWatch::OnUpgradeFailure()
{
    if (!InUnit())
        return LineNews::Nothing;  // nothing of this unit was sent: there is no attempt to fail
    EndUnit(AttemptResult::Failed);
    failureReason_ = ShownReason(Line().TextBeforeStatus());
    return LineNews::UnitFailed;
}

void LineWatch::OnText(const std::string& text)
{
    row_.AddText(text);
    unitIdReader_.Hear(text);
    ReadUnitId(false);
}

bool LineWatch::TakeUnitIdNews()
{
    ReadUnitId(false);
    const bool news = unitIdNews_;
    unitIdNews_ = false;
    return news;
}

bool LineWatch::ReadUnitId(bool force)
{
    if (!unitIdReader_.Read(Clock::now(), force))
        return false;
    shownUnitId_ = unitIdReader_.Id();
    unitIdNews_ = true;
    row_.NameUnit(*shownUnitId_);
    if (InUnit())
        AskEarlierOk(*shownUnitId_);
    return true;
}

void LineWatch::AskEarlierOk(const std::string& unit)
{
    for (const auto& [key, ticket] : asked_)
        if (key == unit)
            return;
    if (const std::optional<int64_t> ticket = row_.AskEarlierOk(unit))
        asked_.emplace_back(unit, *ticket);
}

bool LineWatch::AskedEarlierOk(int64_t ticket) const
{
    for (const auto& [key, asked] : asked_)
        if (asked == ticket)
            return true;
    return false;
}

void LineWatch::EndUnit(AttemptResult result)
{
    const bool inUnit = InUnit();
    if (inUnit)
        ReadUnitId(true);
    if (row_.IsOpen())
        row_.Finish(result);
    else if (phase_ == LinePhase::NextEntry)
        row_.RecordUntaken(offeredAt_, result);
    if (inUnit) {
        unitResult_ = result;
        // A failed unit may ask again at once; until it does or its chance is over, it is
        // still the unit on the line.
        retryOpen_ = result == AttemptResult::Failed && attempt_ <= retries_;
        if (!retryOpen_)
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
}

bool LineWatch::PortLost()
{
    if (lostTold_ || !Line().IoStatus().IsLost())
        return false;
    lostTold_ = true;
    EndUnit(AttemptResult::PortLost);
    progress_ = 0;
    return true;
}

bool LineWatch::Stalled(Clock::time_point now) const
{
    return InUnit() && now - lastActivity_ > StallLimit();
}

void LineWatch::EndStalled()
{
    EndUnit(AttemptResult::Timeout);
    progress_ = 0;
}

void LineWatch::EndTimedOut()
{
    EndUnit(AttemptResult::Timeout);
}

void LineWatch::EndByOperator()
{
    EndUnit(AttemptResult::Canceled);
}

}  // namespace KelmorToolSet
