/*
 * Drives one upgrade run over the process's lines from a single loop. Run starts the lines, then
 * each round checks for an interrupt, the deadline and stalled lines, redraws, and takes at most
 * one event, which Apply passes to that line's LineWatch and turns into row text and perhaps an
 * outcome. Two flags per line steer this: settled fixes the outcome once, and ended means its
 * thread has nothing more to report. Settling a started line asks it to disconnect, but the loop
 * still waits for the Disconnected news that sets ended.
 */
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

namespace {

// "sending", or for a package "sending entry 2 of 3".
std::string EntryWords(const std::string& doing, unsigned entry, unsigned entries)
{
    // A list of one entry, or of none, keeps the plain words without a count.
    return entries <= 1 ? doing : doing + " entry " + std::to_string(entry) + " of " + std::to_string(entries);
}

}  // namespace

SendSession::SendSession(const UpgradeList& list, ProgressView& view, const Recording* recording)
    : list_(list), view_(view), progress_(static_cast<std::size_t>(GetLineManager().LineCount()))
{
    UpgradeLineManager& manager = GetLineManager();
    // Reserved up front so that adding a line does not move the LineState objects already built. A
    // line's index here equals its index in the manager, and all later lookups rely on that.
    lines_.reserve(static_cast<std::size_t>(manager.LineCount()));
    for (int32_t i = 0; i < manager.LineCount(); ++i) {
        lines_.emplace_back(manager, i, recording);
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
        // ended is already set, so Fail records the reason without asking a line that has no
        // thread to disconnect. The other lines still start.
        Fail(i, "the line's thread could not be started");
    }
}

int SendSession::Run(std::optional<std::chrono::milliseconds> timeout, const std::function<void()>& onTick)
{
    // Fixed before the lines start, so the time spent starting them counts against the timeout.
    // The steady clock keeps a change of the wall clock from moving it.
    const auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    StartAll();
    // Cancelling happens once, whichever cause comes first, and the loop then goes on until each
    // thread has reported its end. Ctrl-C after a timeout leaves the row texts alone, though Run
    // still returns 130.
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
            LookAtLines();
        ShowUnitIds();
        if (onTick)
            onTick();
        view_.Refresh(Views());
        LineEvent event;
        // The bounded wait lets the loop notice an interrupt, the deadline or a stall even when no
        // line sends anything. An event whose line number is out of range is dropped here, because
        // Apply indexes lines_ without checking.
        if (TakeLineEvent(event, LineWatch::kCheckPeriod) && event.line >= 0 &&
            static_cast<std::size_t>(event.line) < lines_.size())
            Apply(event.line, event.code, event.value, event.at);
    }
    // Every thread has said it ended; make sure each is idle before the process may end.
    WaitUntilAllLinesIdle();
    view_.Finish(Views());
    for (const auto& line : lines_)
        if (!line.cutShort.empty())
            view_.Say(ShownName(line.view) + ": " + line.cutShort);
    Summarise();
    // Checked before the outcomes, so an interrupted run returns 130 even if each port had already
    // succeeded or failed.
    if (Interrupted())
        return 130;
    for (const auto& outcome : outcomes_)
        if (!outcome.ok)
            return 1;
    return 0;
}

void SendSession::Apply(int line, int32_t code, int32_t value, std::chrono::steady_clock::time_point at)
{
    LineState& state = lines_[static_cast<std::size_t>(line)];
    const auto upgradeLine = GetLineManager().Line(line);
    if (code == EventText)
        state.watch.OnText(upgradeLine->TakeText(), at);  // not shown here: it goes into the record
    const LineNews news = state.watch.Apply(code, value, at);
    // An ID learnt from this very event reaches the row before the outcome below is handled.
    ShowUnitIds();
    switch (news) {
    case LineNews::OpenFailed:
        // Set before Fail, which would otherwise call Disconnect on a port that never opened.
        state.ended = true;
        Fail(line, PortFailureText(upgradeLine->OpenStatus()));
        break;
    case LineNews::UnitOk:
        Succeed(line);
        break;
    case LineNews::UnitFailed: {
        // With the reason "bad checksum" the long text ends in "Upgrade Failure!": bad checksum
        // and the short one is "failed: bad checksum". Without a reason the short text stays
        // empty.
        const std::string& reason = state.watch.FailureReason();
        Fail(line, "the receiver reported \"Upgrade Failure!\"" + (reason.empty() ? "" : ": " + reason),
             reason.empty() ? std::string() : "failed: " + reason);
        break;
    }
    case LineNews::Disconnected:
        // This is the usual end of a line that has already succeeded or failed, and its outcome
        // stays. Only a line still without an outcome fails as disconnected.
        state.ended = true;
        if (!state.settled)
            Fail(line, "disconnected");
        break;
    default:
        Show(state, news);
        break;
    }
    // Runs after the switch, so a line settled by this event already loses its activity, time left
    // and rate in the views sent below.
    ShowFigures(static_cast<std::size_t>(line));
    view_.OnEvent(Views(), line, code, value);
}

std::vector<PortView> SendSession::Views() const
{
    std::vector<PortView> views;
    views.reserve(lines_.size());
    for (const auto& each : lines_)
        views.push_back(each.view);
    return views;
}

void SendSession::ShowFigures(std::size_t line)
{
    LineState& state = lines_[line];
    const LinePhase phase = state.watch.Phase();
    UnitStep step;
    step.phase = phase;
    step.progress = state.watch.Progress();
    step.entriesDone = state.watch.EntriesDone();
    step.entries = list_.Count();
    // The transfer rate says nothing about the time flash writing takes, so this estimate is
    // passed on only while sending.
    if (phase == LinePhase::Sending)
        step.sendingLeft = state.watch.Rate().TimeLeft();
    const auto now = UnitProgress::Clock::now();
    progress_.Follow(line, step, now);
    PortView& view = state.view;
    view.percent = progress_.Percent(line);
    // A settled line may still report a sending or writing phase until its thread ends; it must
    // not look busy.
    const bool live = !state.settled && (phase == LinePhase::Sending || phase == LinePhase::Writing);
    view.activity = !live ? PortActivity::Other : phase == LinePhase::Sending ? PortActivity::Sending : PortActivity::Writing;
    view.activityPercent = UnitProgress::PhasePercent(phase, step.progress);
    const auto left = live ? progress_.TimeLeft(line, now) : std::nullopt;
    view.timeLeft = left ? TimeLeftText(*left) : std::string();
    view.rate = live && phase == LinePhase::Sending ? SpeedText(state.watch.Rate()) : std::string();
}

void SendSession::Show(LineState& state, LineNews news)
{
    // The progress figure follows the watch even on a settled row; only the texts further down are
    // frozen.
    if (news == LineNews::Progress)
        state.view.progress = state.watch.Progress();
    // The next entry of a package starts its own count from zero.
    if (news == LineNews::EntryDone)
        state.view.progress = 0;
    // A port's outcome, once known, stays on its row.
    if (state.settled)
        return;
    // Any news but progress makes the short hint outdated, so "switch the receiver on" goes as
    // soon as the line moves on.
    if (news != LineNews::Progress)
        state.view.shortState.clear();
    switch (news) {
    case LineNews::Connected:
        state.view.state = "connected";
        break;
    case LineNews::Offered:
        state.view.state = "waiting for the receiver (switch it on)";
        state.view.shortState = "switch the receiver on";
        break;
    case LineNews::EntryBegun:
        // EntriesDone counts finished entries, so with 1 of 3 done the row says "sending entry 2
        // of 3".
        state.view.state = EntryWords("sending", state.watch.EntriesDone() + 1, list_.Count());
        break;
    case LineNews::Progress:
        if (state.watch.Phase() == LinePhase::Writing)
            state.view.state = EntryWords("writing flash", state.watch.EntriesDone() + 1, list_.Count());
        break;
    case LineNews::EntryDone:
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
    // The first outcome wins: a late success cannot overwrite a failure or a cancelled run.
    if (state.settled)
        return;
    state.settled = true;
    state.view.finished = true;
    state.view.progress = kProgressFinished;
    state.view.state = "OK";
    GetLineManager().Line(line)->Disconnect();
}

void SendSession::LookAtLines()
{
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        LineState& state = lines_[i];
        // A settled line is only waiting for its thread to end, so silence on it is no longer a
        // stall.
        if (state.settled || state.ended)
            continue;
        switch (state.watch.Look(now)) {
        case LineNews::PortLost:
            Fail(static_cast<int>(i), PortFailureText(GetLineManager().Line(static_cast<int32_t>(i))->IoStatus()));
            break;
        case LineNews::Stalled: {
            const auto limit = std::chrono::duration_cast<std::chrono::seconds>(LineWatch::kStallLimit).count();
            Fail(static_cast<int>(i), "the receiver stopped answering (nothing for " + std::to_string(limit) + " s)",
                 "timeout");
            break;
        }
        default:
            break;
        }
    }
}

void SendSession::Fail(int line, const std::string& why, const std::string& shortWhy)
{
    LineState& state = lines_[static_cast<std::size_t>(line)];
    if (state.settled)
        return;
    state.settled = true;
    state.failure = why;
    state.view.failed = true;
    state.view.state = "failed: " + why;
    state.view.shortState = shortWhy;
    state.view.activity = PortActivity::Other;
    state.view.timeLeft.clear();
    state.view.rate.clear();
    // Disconnect is asked for only while the thread may still run; ended is set later, when the
    // Disconnected news arrives.
    if (!state.ended)
        GetLineManager().Line(line)->Disconnect();
}

void SendSession::CancelUnsettled(const std::string& why, bool timedOut)
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        LineState& state = lines_[i];
        if (state.settled)
            continue;
        // Read before the watch is told the attempt is over, while its phase still shows what the
        // unit was doing.
        if (!timedOut)
            state.cutShort = CutShort(state);
        const auto now = std::chrono::steady_clock::now();
        if (timedOut)
            state.watch.EndTimedOut(now);
        else
            state.watch.EndByOperator(now);
        GetLineManager().Line(static_cast<int32_t>(i))->Stop();
        // Settles the line with why as its failure, so the summary reads "FAILED, interrupted"
        // even though the row is reworded below for an operator's stop.
        Fail(static_cast<int>(i), why);
        if (!timedOut) {
            // The operator's stop is no fault of the unit's: the row says what it was doing.
            state.view.failed = false;
            state.view.state = state.cutShort.empty() ? "stopped" : state.cutShort;
            state.view.shortState = state.cutShort.empty() ? "stopped" : "stopped mid-unit";
        }
    }
}

std::string SendSession::CutShort(const LineState& state) const
{
    // Between two entries of a package the unit has only part of the file, so NextEntry counts as
    // cut short just like Sending.
    switch (state.watch.Phase()) {
    case LinePhase::Sending:
    case LinePhase::NextEntry:
        return "stopped while the unit was taking the file: upgrade it again";
    case LinePhase::Writing:
        return "stopped while the unit was writing its flash: upgrade it again";
    default:
        return std::string();
    }
}

// True when there are no lines at all, so Run then skips its loop and returns 0.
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
        // Success needs both parts: a line that never settled has an empty failure too, and is
        // reported as "no result".
        outcome.ok = line.settled && line.failure.empty();
        const unsigned entries = line.watch.EntriesDone();
        outcome.summary = outcome.ok ? "ok, " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") + " sent"
                                     : "FAILED, " + (line.failure.empty() ? std::string("no result") : line.failure);
        outcomes_.push_back(outcome);
    }
}

}  // namespace upgradectl
