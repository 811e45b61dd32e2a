#include "SendSession.h"

#include "EventQueue.h"
#include "Interrupt.h"
#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "engine/PortFailureText.h"
#include "engine/UpgradeLine.h"
#include "station/RateText.h"

namespace upgradectl {

using namespace KelmorToolSet;

SendSession::SendSession(const UpgradeList& list, ProgressView& view, const Recording* recording)
    : list_(list), view_(view)
{
    UpgradeLineManager& manager = GetLineManager();
    lines_.reserve(static_cast<std::size_t>(manager.LineCount()));
    for (int32_t i = 0; i < manager.LineCount(); ++i) {
        lines_.emplace_back(i, recording);
        lines_.back().view.port = manager.PortName(i);
        lines_.back().view.label = manager.PortLabel(i);
        lines_.back().view.state = "starting";
    }
}

void SendSession::StartAll()
{
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < manager.LineCount(); ++i) {
        if (manager.Line(i)->StartList(QueueLineEvent, list_))
            continue;
        // No thread means no event will ever come for this line.
        lines_[static_cast<std::size_t>(i)].ended = true;
        Fail(i, "the line's thread could not be started");
    }
}

int SendSession::Run(std::optional<std::chrono::milliseconds> timeout, const std::function<void()>& onTick)
{
    const auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    StartAll();
    bool cancelled = false;
    while (!AllEnded()) {
        if (Interrupted() && !cancelled) {
            CancelUnsettled("interrupted", false);
            cancelled = true;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline && !cancelled) {
            CancelUnsettled("timed out", true);
            cancelled = true;
        }
        if (!cancelled)
            FailLostPorts();
        ShowUnitIds();
        if (onTick)
            onTick();
        LineEvent event;
        if (TakeLineEvent(event, LineWatch::kCheckPeriod) && event.line >= 0 &&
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
    if (code == EventText)
        state.watch.OnText(upgradeLine->TakeText());  // not shown here: it goes into the record
    const LineNews news = state.watch.Apply(code, value, std::chrono::steady_clock::now());
    ShowUnitIds();
    switch (news) {
    case LineNews::OpenFailed:
        state.ended = true;
        Fail(line, PortFailureText(upgradeLine->OpenStatus()));
        break;
    case LineNews::UnitOk:
        Succeed(line);
        break;
    case LineNews::UnitFailed:
        Fail(line, "the receiver reported \"Upgrade Failure!\"");
        break;
    case LineNews::Disconnected:
        state.ended = true;
        if (!state.settled)
            Fail(line, "disconnected");
        break;
    default:
        Show(state, news);
        break;
    }
    std::vector<PortView> views;
    views.reserve(lines_.size());
    for (const auto& each : lines_)
        views.push_back(each.view);
    view_.OnEvent(views, line, code, value);
}

void SendSession::Show(LineState& state, LineNews news)
{
    switch (news) {
    case LineNews::Connected:
        state.view.state = "connected";
        break;
    case LineNews::Offered:
        state.view.state = "waiting for the receiver (switch it on)";
        break;
    case LineNews::EntryBegun:
        state.view.state = "sending entry " + std::to_string(state.watch.EntriesDone() + 1) + " of " +
                           std::to_string(list_.Count());
        break;
    case LineNews::Progress:
        state.view.progress = state.watch.Progress();
        if (state.watch.Phase() == LinePhase::Writing) {
            state.view.state = "receiver writing flash";
            state.view.figures.clear();
        } else {
            state.view.figures = RateText(state.watch.Rate());
        }
        break;
    case LineNews::EntryDone:
        state.view.progress = 0;
        state.view.state =
            "entry " + std::to_string(state.watch.EntriesDone()) + " done, waiting for the next request";
        break;
    case LineNews::Canceled:
        state.view.state = "cancelled";
        break;
    default:
        break;
    }
}

void SendSession::ShowUnitIds()
{
    for (std::size_t line = 0; line < lines_.size(); ++line) {
        LineState& state = lines_[line];
        if (!state.watch.TakeUnitIdNews())
            continue;
        state.view.unitId = state.watch.UnitId().value_or("");
        std::vector<PortView> views;
        for (const auto& each : lines_)
            views.push_back(each.view);
        view_.OnUnitId(views, static_cast<int>(line));
    }
}

void SendSession::Succeed(int line)
{
    LineState& state = lines_[static_cast<std::size_t>(line)];
    if (state.settled)
        return;
    state.settled = true;
    state.view.finished = true;
    state.view.progress = kProgressFinished;
    state.view.state = "Upgrade OK!";
    GetLineManager().Line(line)->Disconnect();
}

void SendSession::FailLostPorts()
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        LineState& state = lines_[i];
        if (state.settled || state.ended || !state.watch.PortLost())
            continue;
        Fail(static_cast<int>(i), PortFailureText(GetLineManager().Line(static_cast<int32_t>(i))->IoStatus()));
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

void SendSession::CancelUnsettled(const std::string& why, bool timedOut)
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        LineState& state = lines_[i];
        if (state.settled)
            continue;
        if (timedOut)
            state.watch.EndTimedOut();
        else
            state.watch.EndByOperator();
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
        outcome.port = ShownName(line.view);
        outcome.ok = line.settled && line.failure.empty();
        const unsigned entries = line.watch.EntriesDone();
        outcome.summary = outcome.ok ? "ok, " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") + " sent"
                                     : "FAILED, " + (line.failure.empty() ? std::string("no result") : line.failure);
        outcomes_.push_back(outcome);
    }
}

}  // namespace upgradectl
