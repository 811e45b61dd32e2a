// What a station looks after between events: lost ports and their reopening, stalls, retries
// whose chance is over, the records store and the job's file; and the operator's stops.
#include "Station.h"

#include "engine/PortFailureText.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineManager.h"
#include "station/FileGuard.h"

namespace KelmorToolSet {

namespace {

const char kNoThread[] = "the line's thread could not be started";

bool InUnit(StationLineState state)
{
    return state == StationLineState::Sending || state == StationLineState::Writing ||
           state == StationLineState::NextEntry;
}

}  // namespace

void Station::LoseLine(int32_t line, const std::string& why)
{
    StationLine& state = At(line);
    if (InUnit(state.state))
        EndUnit(line);
    // A lost port gives no second chance: the failed unit counts now.
    SettleRetry(line);
    state.problem = why;
    state.retryAt = clock_.Now() + kReopenPeriod;
    if (state.state != StationLineState::Stopped)
        SetState(line, StationLineState::Lost, true);
}

void Station::LookAtProblems()
{
    const std::string problem = ArmProblem(false);
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        StationLine& state = At(i);
        if (!problem.empty() && state.state == StationLineState::Retrying) {
            SettleRetry(i);
            Hold(i, problem);
        } else if (!problem.empty() && state.state == StationLineState::Armed) {
            Hold(i, problem);
        } else if (!problem.empty() && state.state == StationLineState::Held && state.problem != problem) {
            state.problem = problem;
            if (listener_)
                listener_->OnStateChanged(i, state.state, true);
        } else if (problem.empty() && state.state == StationLineState::Held && !manager_.Line(i)->HasThread()) {
            Open(i);
        }
    }
}

void Station::Tick()
{
    if (stopped_)
        return;
    if (!finishing_)
        LookAtProblems();
    const auto now = clock_.Now();
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        LookAt(i, now);
        TellNews(i);
    }
    TellEarlierUpgrades();
}

void Station::LookAt(int32_t line, Clock::time_point now)
{
    StationLine& state = At(line);
    const auto upgradeLine = manager_.Line(line);
    switch (state.state) {
    case StationLineState::Stopped:
        return;
    case StationLineState::Lost:
        if (now >= state.retryAt && !upgradeLine->HasThread() && ServesNewUnits())
            Open(line);
        return;
    case StationLineState::Held:
        return;
    default:
        break;
    }
    switch (state.watch.Look(now)) {
    case LineNews::PortLost:
        // The thread would only wait on a dead port: end it, and reopen later.
        upgradeLine->Disconnect();
        LoseLine(line, LostPortCause(upgradeLine->IoStatus()));
        return;
    case LineNews::Stalled:
        EndUnit(line);
        if (ServesNewUnits())
            OfferAfresh(line);
        return;
    default:
        break;
    }
    if (state.state == StationLineState::Retrying && now >= state.retryUntil) {
        // The failed unit did not ask again: it counts as failed, and the offer that stands
        // is the next unit's.
        SettleRetry(line);
        SetState(line, StationLineState::Armed, true);
    }
}

void Station::OfferAfresh(int32_t line)
{
    const std::string problem = ArmProblem(true);
    if (!problem.empty()) {
        Hold(line, problem);
        return;
    }
    if (!manager_.Line(line)->StartList(callback_, list_)) {
        LoseLine(line, kNoThread);
        return;
    }
    // The line's thread is still in the transfer it was in: it takes the new offer (the
    // file's first entry) at once and raises no Ready event, so the line is armed now.
    SetState(line, StationLineState::Armed, true);
}

void Station::FinishUnderWay()
{
    if (finishing_ || stopped_)
        return;
    finishing_ = true;
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        if (InUnit(At(i).state))
            continue;
        SettleRetry(i);
        Release(i);
    }
}

void Station::Stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    const auto now = clock_.Now();
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        StationLine& state = At(i);
        SettleRetry(i);
        if (InUnit(state.state)) {
            state.watch.EndByOperator(now);
            EndUnit(i);
        } else {
            state.watch.EndByOperator(now);
        }
        Release(i);
    }
}

}  // namespace KelmorToolSet
