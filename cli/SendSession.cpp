#include "SendSession.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "EventQueue.h"
#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int)
{
    interrupted.store(true);
    WakeEventLoop();
}

uint32_t BlockProgress(const UpgradeBufPtr& entry, int32_t offset, uint32_t current)
{
    if (!entry || entry->Header.DataLength == 0)
        return current;
    return static_cast<uint32_t>(uint64_t(static_cast<uint32_t>(offset)) * 100u / entry->Header.DataLength + 10u);
}

}  // namespace

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted()
{
    return interrupted.load();
}

std::string OpenFailureText(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such port (is the adapter plugged in?)";
    case EBUSY:
    case EWOULDBLOCK:
        return "port busy (another program has it open)";
    case EACCES:
    case EPERM:
        return "permission denied (is your user in the dialout group?)";
    case 0:
        return "cannot open the port";
    default:
        return std::strerror(error);
    }
}

SendSession::SendSession(const UpgradeList& list, ProgressView& view) : list_(list), view_(view)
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
            CancelUnsettled("interrupted");
            cancelled = true;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline && !cancelled) {
            CancelUnsettled("timed out");
            cancelled = true;
        }
        LineEvent event;
        if (TakeLineEvent(event, std::chrono::milliseconds(200)) && event.line >= 0 &&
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
    switch (code) {
    case EventConnected:
        state.view.state = "connected";
        break;
    case EventOpenFailed:
        state.ended = true;
        Fail(line, OpenFailureText(upgradeLine->OpenError()));
        break;
    case EventReady:
        state.view.state = "waiting for the receiver (switch it on)";
        break;
    case EventConnectionEstablished:
        state.view.state = "sending entry " + std::to_string(state.entriesDone + 1) + " of " +
                           std::to_string(list_.Count());
        break;
    case EventBlockSent:
        state.view.progress = BlockProgress(upgradeLine->CurrentListEntry(), value, state.view.progress);
        break;
    case EventWriteProgress:
        state.view.progress = static_cast<uint32_t>(value) * 20u / 100u + 100u;
        state.view.state = "receiver writing flash";
        break;
    case EventText:
        upgradeLine->TakeText();  // the receiver's commentary is not shown here
        break;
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
    if (upgradeLine->IsListRunning() && upgradeLine->NextInList()) {
        state.view.progress = 0;
        state.view.state = "entry " + std::to_string(state.entriesDone) + " done, waiting for the next request";
        return;
    }
    state.settled = true;
    state.view.finished = true;
    state.view.progress = 120;
    state.view.state = "Upgrade OK!";
    upgradeLine->Disconnect();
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

void SendSession::CancelUnsettled(const std::string& why)
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].settled)
            continue;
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
