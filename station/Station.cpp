/*
 * Runs one small state machine per port. Start offers the file on each line; after that Apply
 * hands every engine event to the line's watch and acts on the news it gives back, moving the line
 * between states. ArmProblem is asked before the file is offered, and a problem it names goes to
 * Hold. A unit's end passes through EndUnit, which either offers a retry or has CountUnit add it
 * to the totals and tell the listener.
 */
#include "Station.h"

#include "engine/PortFailureText.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineManager.h"
#include "records/RecordWriter.h"
#include "station/FileGuard.h"

namespace KelmorToolSet {

namespace {

constexpr int32_t kBaudRate = 115200;
const char kNoThread[] = "the line's thread could not be started";

// NextEntry belongs to the unit, so a cancel between two entries of a package still ends that
// unit. Retrying is left out because Apply settles it separately.
bool InUnit(StationLineState state)
{
    return state == StationLineState::Sending || state == StationLineState::Writing ||
           state == StationLineState::NextEntry;
}

}  // namespace

const std::chrono::milliseconds Station::kRetryWindow = LineWatch::kQuietGap;

// Lines are added in the manager's order, so an index into lines_ is also the manager's line
// number. The list is kept by reference and must outlive the station.
Station::Station(UpgradeLineManager& lines, const UpgradeList& list, EventCallback callback, const Recording* recording,
                 const StationClock& clock)
    : manager_(lines), list_(list), callback_(callback), recording_(recording), clock_(clock)
{
    for (int32_t i = 0; i < lines.LineCount(); ++i) {
        lines_.emplace_back(lines, i, recording, clock);
        lines_.back().port = lines.PortName(i);
        lines_.back().label = lines.PortLabel(i);
    }
}

// Retries and the stall limit are copied into each line's watch; healthAfter and the file guard
// are read from policy_ when they are needed.
void Station::SetPolicy(StationPolicy policy)
{
    policy_ = std::move(policy);
    for (StationLine& line : lines_) {
        line.watch.SetRetries(policy_.retries);
        line.watch.SetStallLimit(policy_.stallLimit);
    }
}

void Station::SetState(int32_t line, StationLineState state, bool onItsOwn)
{
    StationLine& each = At(line);
    const StationLineState before = each.state;
    each.state = state;
    // Leaving Done clears the mark, so the next wait after a result can report an early request
    // again.
    if (state != StationLineState::Done)
        each.askedWhileDone = false;
    // Setting the state a line already has is silent: repeated Progress news while writing reaches
    // the listener as one change.
    if (before != state && listener_)
        listener_->OnStateChanged(line, before, onItsOwn);
}

std::string Station::RecordsProblem() const
{
    // Without a writer there is nothing that could fail to be recorded, so this never stands in
    // the way of arming.
    if (!recording_ || !recording_->writer)
        return std::string();
    const RecordWriterStatus status = recording_->writer->Status();
    return status.writable ? std::string() : "the records store cannot be written: " + status.problem;
}

// The records store comes first and the file guard is asked only when the store is fine; with both
// wrong, the text names the store.
std::string Station::ArmProblem(bool beforeArming)
{
    std::string problem = RecordsProblem();
    if (problem.empty() && policy_.fileGuard) {
        const auto now = clock_.Now();
        problem = beforeArming ? policy_.fileGuard->ProblemBeforeArming(now) : policy_.fileGuard->ProblemAtGlance(now);
    }
    return problem;
}

void Station::Start()
{
    startedAt_ = clock_.Now();
    // Open leaves a problem in that line's own state and returns normally, so one bad port does
    // not keep the rest from being opened.
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i)
        Open(i);
}

void Station::Open(int32_t line)
{
    const std::string problem = ArmProblem(true);
    if (!problem.empty()) {
        Hold(line, problem);
        return;
    }
    SetState(line, StationLineState::Opening, true);
    const auto upgradeLine = manager_.Line(line);
    upgradeLine->SetBaudRate(kBaudRate);
    if (!upgradeLine->StartList(callback_, list_))
        LoseLine(line, kNoThread);
}

// Success leaves the state as it was: the line becomes Armed only when the watch reports the offer
// and OnOffered runs.
void Station::Arm(int32_t line)
{
    const std::string problem = ArmProblem(true);
    if (!problem.empty())
        Hold(line, problem);
    else if (!manager_.Line(line)->StartList(callback_, list_))
        LoseLine(line, kNoThread);
}

void Station::Hold(int32_t line, const std::string& why)
{
    // Stored before the state changes, so a listener told of Held already finds the reason in the
    // line.
    At(line).problem = why;
    SetState(line, StationLineState::Held, true);
    // The offer is withdrawn: a receiver switched on now gets nothing.
    manager_.Line(line)->Stop();
}

void Station::Release(int32_t line)
{
    const auto upgradeLine = manager_.Line(line);
    upgradeLine->Stop();
    upgradeLine->Disconnect();
    SetState(line, StationLineState::Stopped, true);
}

void Station::Apply(int32_t line, int32_t code, int32_t value, Clock::time_point at)
{
    if (line < 0 || line >= static_cast<int32_t>(lines_.size()))
        return;
    StationLine& state = At(line);
    // The watch takes in the event before any case runs, so what the cases ask it, such as
    // UnitResult or Phase, already includes this event.
    switch (state.watch.Apply(code, value, at)) {
    case LineNews::Connected:
        state.opened = true;
        break;
    case LineNews::OpenFailed:
        LoseLine(line, PortFailureText(manager_.Line(line)->OpenStatus()));
        break;
    case LineNews::Offered:
        OnOffered(line);
        break;
    case LineNews::UnitSettled:
        // Another unit asked: the one in hand ended on that evidence (a failed unit whose
        // retry never came counts failed; a package left half-taken, incomplete).
        CountUnit(line, state.watch.UnitResult().value_or(AttemptResult::Incomplete));
        break;
    case LineNews::EntryBegun:
        SetState(line, StationLineState::Sending, false);
        // A package begins several entries, but the listener hears of a start only when the watch
        // says the unit itself has just begun.
        if (state.watch.UnitJustBegan() && listener_)
            listener_->OnUnitStarted(line);
        break;
    case LineNews::Progress:
        if (state.watch.Phase() == LinePhase::Writing)
            SetState(line, StationLineState::Writing, false);
        break;
    case LineNews::EntryDone:
        SetState(line, StationLineState::NextEntry, false);
        break;
    case LineNews::UnitOk:
    case LineNews::UnitFailed:
        EndUnit(line);
        break;
    case LineNews::Canceled:
    case LineNews::Disconnected:
        // A cut during a unit ends it with the watch's result. A cut while Retrying ends the
        // failed unit's chance instead, so it is counted as failed before the line goes to Done.
        // In other states there is no unit to end here.
        if (InUnit(state.state)) {
            EndUnit(line);
        } else if (state.state == StationLineState::Retrying) {
            SettleRetry(line);
            SetState(line, StationLineState::Done, false);
        }
        break;
    case LineNews::Quiet:
        // The automatic-start rule: a quiet receiver after a result is the next unit's turn.
        if (state.state == StationLineState::Done && ServesNewUnits())
            Arm(line);
        break;
    case LineNews::AskedUnready:
        if (state.state == StationLineState::Done) {
            if (state.watch.WaitingCode())
                ServeNextNow(line);
            else if (!state.askedWhileDone) {
                // A receiver may ask over and over while the line waits; the mark limits this to
                // one report per wait. The listener is called directly because the state stays
                // Done and SetState would be silent.
                state.askedWhileDone = true;
                if (listener_)
                    listener_->OnStateChanged(line, state.state, false);
            }
        }
        break;
    default:
        break;
    }
    TellNews(line);
    TellEarlierUpgrades();
}

void Station::OnOffered(int32_t line)
{
    StationLine& state = At(line);
    if (!ServesNewUnits())
        return;
    // An offer can still be reported on a line that is already held; holding it again stops that
    // offer, and the listener hears no second change.
    if (state.state == StationLineState::Held) {
        Hold(line, state.problem);
        return;
    }
    // Open, Arm and OfferRetry make the full check before they start the list, so the glance is
    // used here.
    if (const std::string problem = ArmProblem(false); !problem.empty()) {
        Hold(line, problem);
        return;
    }
    if (state.state == StationLineState::Retrying)
        return;  // the offer is the failed unit's until its chance is over
    state.problem.clear();
    SetState(line, StationLineState::Armed, false);
}

void Station::ServeNextNow(int32_t line)
{
    // Outside Done this does nothing, so a code scanned during a unit does not disturb it; the
    // code stays with the watch, which is asked for it when a receiver asks too early.
    if (At(line).state == StationLineState::Done && ServesNewUnits())
        Arm(line);
}

void Station::OnText(int32_t line, const std::string& text, Clock::time_point at)
{
    if (line < 0 || line >= static_cast<int32_t>(lines_.size()))
        return;
    if (At(line).watch.OnText(text, at) == LineNews::AnotherUnitHeard)
        ServeNextNow(line);
    TellNews(line);
}

void Station::SetWaitingCode(int32_t line, const std::string& code)
{
    if (line < 0 || line >= static_cast<int32_t>(lines_.size()))
        return;
    At(line).watch.SetWaitingCode(code);
    // Scanned after the last unit's result: the next unit is on the port now.
    ServeNextNow(line);
}

void Station::TellNews(int32_t line)
{
    // The news is taken before the listener is tested, so it is used up even when nobody listens.
    if (At(line).watch.TakeUnitIdNews() && listener_)
        listener_->OnUnitNamed(line);
}

void Station::TellEarlierUpgrades()
{
    if (!recording_ || !recording_->writer)
        return;
    // An answer carries a ticket, not a line number, so it is shown to each line's watch, and the
    // index of the one that accepts it tells the listener the line.
    for (const EarlierOkAnswer& answer : recording_->writer->TakeAnswers())
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].watch.TakeEarlierOkAnswer(answer.ticket) && listener_)
                listener_->OnEarlierUpgrade({static_cast<int32_t>(i), answer.unit, answer.endedAt});
}

void Station::EndUnit(int32_t line)
{
    StationLine& state = At(line);
    // How the unit ended is the line's watch's to say; the station counts it.
    const AttemptResult result = state.watch.UnitResult().value_or(AttemptResult::Canceled);
    // Set before the retry or the state change, so a listener told of Retrying or Done can already
    // read this unit's result.
    state.lastResult = result;
    state.lastResultAt = clock_.WallNow();
    if (state.watch.RetryOpen()) {
        // With the retry offered, the unit is not counted yet; its count waits for the end of a
        // later attempt or for SettleRetry.
        if (ServesNewUnits() && OfferRetry(line))
            return;
        state.watch.EndRetry();
    }
    SetState(line, StationLineState::Done, false);
    CountUnit(line, result);
    // While finishing, the port is let go once its last unit is counted, without waiting for other
    // lines.
    if (finishing_)
        Release(line);
}

void Station::CountUnit(int32_t line, AttemptResult result)
{
    StationLine& state = At(line);
    const bool checkBefore = state.checkFixture;
    const UnitOutcome outcome = OutcomeOf(result);
    switch (outcome) {
    case UnitOutcome::Ok:
        ++state.unitsOk;
        ++unitsOk_;
        state.failedInRow = 0;
        break;
    case UnitOutcome::Failed:
        ++state.unitsFailed;
        ++unitsFailed_;
        ++state.failedInRow;
        break;
    case UnitOutcome::Other:
        // The operator, the PC or another unit cut it: it says nothing of the fixture.
        ++state.unitsOther;
        ++unitsOther_;
        break;
    }
    // Outcome Other neither adds to the row nor breaks it. With healthAfter 3, failed, failed,
    // other, failed makes three and sets the flag; the next ok unit resets the row to 0 and clears
    // it.
    state.checkFixture = policy_.healthAfter > 0 && state.failedInRow >= policy_.healthAfter;
    if (!listener_)
        return;
    UnitEnd end;
    end.line = line;
    end.result = result;
    end.outcome = outcome;
    if (result == AttemptResult::Failed)
        end.reason = state.watch.FailureReason();
    end.unitId = state.watch.UnitId();
    end.scannedCode = state.watch.ScannedCode();
    end.attempts = state.watch.Attempt();
    end.whileWriting = state.watch.EndedWhileWriting() && result == AttemptResult::Canceled;
    end.lastRow = state.watch.UnitLastRow();
    listener_->OnUnitEnded(end);
    // Reported on a change in either direction, so a fourth failure in a row with healthAfter 3
    // says nothing new.
    if (state.checkFixture != checkBefore)
        listener_->OnFixtureChanged(line);
}

bool Station::OfferRetry(int32_t line)
{
    StationLine& state = At(line);
    const std::string problem = ArmProblem(true);
    if (!problem.empty()) {
        // No second chance without an offer: the unit counts as it ended.
        state.watch.EndRetry();
        Hold(line, problem);
        return false;
    }
    if (!manager_.Line(line)->StartList(callback_, list_)) {
        state.watch.EndRetry();
        LoseLine(line, kNoThread);
        return false;
    }
    // The deadline is set before the state, so it is in place when the listener hears of Retrying.
    state.retryUntil = clock_.Now() + kRetryWindow;
    SetState(line, StationLineState::Retrying, false);
    return true;
}

void Station::SettleRetry(int32_t line)
{
    StationLine& state = At(line);
    // Without an open retry there is nothing to settle; this keeps a unit that was already counted
    // from being counted again.
    if (!state.watch.RetryOpen())
        return;
    state.watch.EndRetry();
    CountUnit(line, AttemptResult::Failed);
}

// Counted afresh from the lines' flags, so there is no separate total to keep in step with
// CountUnit.
unsigned Station::PortsToCheck() const
{
    unsigned ports = 0;
    for (const StationLine& line : lines_)
        ports += line.checkFixture ? 1 : 0;
    return ports;
}

// A line in Retrying is not included, as its receiver has yet to ask again.
unsigned Station::UnitsUnderWay() const
{
    unsigned units = 0;
    for (const StationLine& line : lines_)
        units += InUnit(line.state) ? 1 : 0;
    return units;
}

}  // namespace KelmorToolSet
