#include "Station.h"

#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "engine/PortFailureText.h"
#include "engine/UpgradeLine.h"
#include "station/AttemptTracker.h"

namespace KelmorToolSet {

namespace {
constexpr int32_t kBaudRate = 115200;
}

Station::Station(const UpgradeList& list, EventCallback callback, AttemptTracker* tracker)
    : list_(list), callback_(callback), tracker_(tracker)
{
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < manager.LineCount(); ++i) {
        StationLine line;
        line.port = manager.PortName(i);
        lines_.push_back(line);
    }
}

const char* Station::StateText(StationLineState state)
{
    switch (state) {
    case StationLineState::Opening: return "opening the port";
    case StationLineState::Armed: return "ready: switch the receiver on";
    case StationLineState::Sending: return "sending";
    case StationLineState::Writing: return "receiver writing flash";
    case StationLineState::Done: return "done: take the unit off or switch it off";
    case StationLineState::Lost: return "port lost, reopening";
    }
    return "";
}

void Station::Start()
{
    startedAt_ = Clock::now();
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i)
        Open(i);
}

void Station::Open(int32_t line)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    state.state = StationLineState::Opening;
    const auto upgradeLine = GetLineManager().Line(line);
    upgradeLine->SetBaudRate(kBaudRate);
    upgradeLine->StartList(callback_, list_);
}

void Station::Arm(int32_t line)
{
    GetLineManager().Line(line)->StartList(callback_, list_);
}

bool Station::InUnit(const StationLine& line) const
{
    return line.state == StationLineState::Sending || line.state == StationLineState::Writing;
}

std::optional<UnitResult> Station::Apply(int32_t line, int32_t code, int32_t value)
{
    if (line < 0 || line >= static_cast<int32_t>(lines_.size()))
        return std::nullopt;
    if (tracker_)
        tracker_->OnEvent(line, code, value);
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    const auto now = Clock::now();
    state.lastActivity = now;
    const auto upgradeLine = GetLineManager().Line(line);
    switch (code) {
    case EventOpenFailed:
        return LoseLine(line, PortFailureText(upgradeLine->OpenStatus()));
    case EventReady:
        if (!stopped_) {
            state.state = StationLineState::Armed;
            state.progress = 0;
            state.problem.clear();
        }
        break;
    case EventConnectionEstablished:
        if (!InUnit(state))
            state.entriesDone = 0;
        state.state = StationLineState::Sending;
        state.progress = BlockProgress(*upgradeLine, 0);
        if (const UpgradeBufPtr entry = upgradeLine->CurrentListEntry())
            state.rate.Begin(entry->Header.DataLength, now);
        break;
    case EventBlockSent:
        if (const uint32_t progress = BlockProgress(*upgradeLine, value))
            state.progress = progress;
        state.rate.OnBlock(static_cast<uint32_t>(value), now);
        break;
    case EventWriteProgress:
        if (InUnit(state)) {
            state.state = StationLineState::Writing;
            state.progress = WriteProgress(value);
        }
        break;
    case EventUpgradeOk:
        return OnSuccess(line);
    case EventUpgradeFailed:
        if (InUnit(state))
            return EndUnit(line, AttemptResult::Failed);
        break;
    case EventIdle:
        // The automatic-start rule: a quiet receiver after a result is the next unit's turn.
        if (state.state == StationLineState::Done && !stopped_)
            Arm(line);
        break;
    default:
        break;
    }
    return std::nullopt;
}

void Station::OnText(int32_t line, const std::string& text)
{
    if (tracker_)
        tracker_->OnText(line, text);
}

std::optional<UnitResult> Station::OnSuccess(int32_t line)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    if (!InUnit(state))
        return std::nullopt;
    ++state.entriesDone;
    // A package goes on entry after entry to the same receiver.
    if (AdvanceAfterUpgradeOk(*GetLineManager().Line(line)) == AfterUpgradeOk::NextEntryOffered)
        return std::nullopt;
    state.progress = kProgressFinished;
    return EndUnit(line, AttemptResult::Ok);
}

UnitResult Station::EndUnit(int32_t line, AttemptResult result)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    if (tracker_)
        tracker_->End(line, result);
    state.state = StationLineState::Done;
    state.lastResult = result;
    state.lastResultAt = std::chrono::system_clock::now();
    if (result == AttemptResult::Ok) {
        ++state.unitsOk;
        ++unitsOk_;
    } else {
        ++state.unitsFailed;
        ++unitsFailed_;
    }
    return {line, result};
}

std::optional<UnitResult> Station::LoseLine(int32_t line, const std::string& why)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    std::optional<UnitResult> ended;
    if (InUnit(state))
        ended = EndUnit(line, AttemptResult::PortLost);
    state.state = StationLineState::Lost;
    state.problem = why;
    state.progress = 0;
    state.retryAt = Clock::now() + kReopenPeriod;
    return ended;
}

std::vector<UnitResult> Station::Tick()
{
    std::vector<UnitResult> ended;
    if (stopped_)
        return ended;
    const auto now = Clock::now();
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        StationLine& state = lines_[static_cast<std::size_t>(i)];
        const auto upgradeLine = manager.Line(i);
        if (state.state != StationLineState::Lost && upgradeLine->IoStatus().IsLost()) {
            // The thread would only wait on a dead port: end it, and reopen later.
            upgradeLine->Disconnect();
            if (auto result = LoseLine(i, PortFailureText(upgradeLine->IoStatus())))
                ended.push_back(*result);
        } else if (state.state == StationLineState::Lost && now >= state.retryAt && !upgradeLine->HasThread()) {
            Open(i);
        } else if (InUnit(state) && now - state.lastActivity > kStallLimit) {
            // The receiver stopped asking mid-transfer: offer the file afresh.
            ended.push_back(EndUnit(i, AttemptResult::Timeout));
            Arm(i);
        }
    }
    return ended;
}

void Station::Stop(AttemptResult result)
{
    stopped_ = true;
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        if (tracker_)
            tracker_->End(i, result);
        manager.Line(i)->Stop();
        manager.Line(i)->Disconnect();
    }
}

}  // namespace KelmorToolSet
