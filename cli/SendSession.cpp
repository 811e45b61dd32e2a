#include "SendSession.h"

#include "EventQueue.h"
#include "RateText.h"
#include "Interrupt.h"
#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "engine/PortFailureText.h"
#include "engine/UpgradeLine.h"
#include "station/AttemptTracker.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {
// How often the loop looks at ports that may have gone while no event came.
constexpr auto kFaultCheckPeriod = std::chrono::milliseconds(250);
}  // namespace

SendSession::SendSession(const UpgradeList& list, ProgressView& view, AttemptTracker* tracker)
    : list_(list), view_(view), tracker_(tracker)
{
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < manager.LineCount(); ++i) {
        LineState state;
        state.view.port = manager.PortName(i);
        state.view.state = "starting";
        lines_.push_back(state);
    }
}

void SendSession::StartAll()
{
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < manager.LineCount(); ++i)
        manager.Line(i)->StartList(QueueLineEvent, list_);
}

int SendSession::Run(std::optional<std::chrono::milliseconds> timeout)
{
    const auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    StartAll();
    bool cancelled = false;
    while (!AllEnded()) {
        if (Interrupted() && !cancelled) {
            CancelUnsettled("interrupted", AttemptResult::Interrupted);
            cancelled = true;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline && !cancelled) {
            CancelUnsettled("timed out", AttemptResult::Timeout);
            cancelled = true;
        }
        if (!cancelled)
            FailLostPorts();
        LineEvent event;
        if (TakeLineEvent(event, kFaultCheckPeriod) && event.line >= 0 &&
            static_cast<std::size_t>(event.line) < lines_.size())
            Apply(event.line, event.code, event.value);
    }
    // Every thread has said it ended; make sure each is idle before the process may end.
    WaitUntilAllLinesIdle();
    view_.Finish([this] {
        std::vector<PortView> views;
        for (const auto& line : lines_)
            views.push_back(line.view);
        return views;
    }());
    Summarise();
    if (Interrupted())
        return 130;
    for (const auto& outcome : outcomes_)
        if (!outcome.ok)
            return 1;
    return 0;
}

void SendSession::Apply(int line, int32_t code, int32_t value)
{
    LineState& state = lines_[static_cast<std::size_t>(line)];
    const auto upgradeLine = GetLineManager().Line(line);
    if (tracker_)
        tracker_->OnEvent(line, code, value);
    const auto now = std::chrono::steady_clock::now();
    switch (code) {
    case EventConnected:
        state.view.state = "connected";
        break;
    case EventOpenFailed:
        state.ended = true;
        Fail(line, PortFailureText(upgradeLine->OpenStatus()));
        break;
    case EventReady:
        state.view.state = "waiting for the receiver (switch it on)";
        break;
    case EventConnectionEstablished:
        state.view.state = "sending entry " + std::to_string(state.entriesDone + 1) + " of " +
                           std::to_string(list_.Count());
        if (const UpgradeBufPtr entry = upgradeLine->CurrentListEntry())
            state.rate.Begin(entry->Header.DataLength, now);
        break;
    case EventBlockSent:
        if (const uint32_t progress = BlockProgress(*upgradeLine, value))
            state.view.progress = progress;
        state.rate.OnBlock(static_cast<uint32_t>(value), now);
        state.view.figures = RateText(state.rate);
        break;
    case EventWriteProgress:
        state.view.progress = WriteProgress(value);
        state.view.state = "receiver writing flash";
        state.view.figures.clear();
        break;
    case EventText: {
        // The receiver's commentary is not shown here; it goes into the record.
        const std::string text = upgradeLine->TakeText();
        if (tracker_)
            tracker_->OnText(line, text);
        break;
    }
    case EventUpgradeOk:
        OnSuccess(line);
        break;
    case EventUpgradeFailed:
        Fail(line, "the receiver reported \"Upgrade Failure!\"");
        break;
    case EventUserCanceled:
        state.view.state = "cancelled";
        break;
    case EventDisconnected:
        state.ended = true;
        if (!state.settled)
            Fail(line, "disconnected");
        break;
    default:
        break;
    }
    std::vector<PortView> views;
    views.reserve(lines_.size());
    for (const auto& each : lines_)
        views.push_back(each.view);
    view_.OnEvent(views, line, code, value);
}

void SendSession::OnSuccess(int line)
{
    LineState& state = lines_[static_cast<std::size_t>(line)];
    const auto upgradeLine = GetLineManager().Line(line);
    ++state.entriesDone;
    // The same receiver asks again for the next entry of a package.
    if (AdvanceAfterUpgradeOk(*upgradeLine) == AfterUpgradeOk::NextEntryOffered) {
        state.view.progress = 0;
        state.view.state = "entry " + std::to_string(state.entriesDone) + " done, waiting for the next request";
        return;
    }
    state.settled = true;
    state.view.finished = true;
    state.view.progress = kProgressFinished;
    state.view.state = "Upgrade OK!";
    upgradeLine->Disconnect();
}

void SendSession::FailLostPorts()
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].settled || lines_[i].ended)
            continue;
        const PortStatus status = GetLineManager().Line(static_cast<int32_t>(i))->IoStatus();
        if (!status.IsLost())
            continue;
        if (tracker_)
            tracker_->End(static_cast<int32_t>(i), AttemptResult::PortLost);
        Fail(static_cast<int>(i), PortFailureText(status));
    }
}

void SendSession::Fail(int line, const std::string& why)
{
    LineState& state = lines_[static_cast<std::size_t>(line)];
    if (state.settled)
        return;
    state.settled = true;
    state.failure = why;
    state.view.failed = true;
    state.view.state = "failed: " + why;
    if (!state.ended)
        GetLineManager().Line(line)->Disconnect();
}

void SendSession::CancelUnsettled(const std::string& why, AttemptResult result)
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].settled)
            continue;
        if (tracker_)
            tracker_->End(static_cast<int32_t>(i), result);
        GetLineManager().Line(static_cast<int32_t>(i))->Stop();
        Fail(static_cast<int>(i), why);
    }
}

bool SendSession::AllEnded() const
{
    for (const auto& line : lines_)
        if (!line.ended)
            return false;
    return true;
}

void SendSession::Summarise()
{
    outcomes_.clear();
    for (const auto& line : lines_) {
        PortOutcome outcome;
        outcome.port = line.view.port;
        outcome.ok = line.settled && line.failure.empty();
        outcome.summary = outcome.ok ? "ok, " + std::to_string(line.entriesDone) +
                                           (line.entriesDone == 1 ? " entry" : " entries") + " sent"
                                     : "FAILED, " + (line.failure.empty() ? std::string("no result") : line.failure);
        outcomes_.push_back(outcome);
    }
}

}  // namespace upgradectl
