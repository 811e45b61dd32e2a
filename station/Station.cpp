#include "Station.h"

#include "engine/LineManagerInstance.h"
#include "engine/PortFailureText.h"
#include "engine/ReadTiming.h"
#include "engine/UpgradeLine.h"
#include "records/RecordWriter.h"
#include "station/FileGuard.h"

namespace KelmorToolSet {

namespace {

constexpr int32_t kBaudRate = 115200;
const char kNoThread[] = "the line's thread could not be started";

bool InUnit(StationLineState state)
{
    return state == StationLineState::Sending || state == StationLineState::Writing ||
           state == StationLineState::NextEntry;
}

}  // namespace

// The engine counts a receiver as gone after this much silence with nothing offered.
const std::chrono::milliseconds Station::kRetryWindow =
    kReadAttemptPeriod * kReadAttempts * (SilenceCount::kSilentAfter + 1);

Station::Station(const UpgradeList& list, EventCallback callback, const Recording* recording)
    : list_(list), callback_(callback), recording_(recording)
{
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < manager.LineCount(); ++i) {
        lines_.emplace_back(i, recording);
        lines_.back().port = manager.PortName(i);
        lines_.back().label = manager.PortLabel(i);
    }
}

const char* Station::StateText(StationLineState state)
{
    switch (state) {
    case StationLineState::Opening: return "opening the port";
    case StationLineState::Armed: return "ready: switch the receiver on";
    case StationLineState::Sending: return "sending";
    case StationLineState::Writing: return "receiver writing flash";
    case StationLineState::NextEntry: return "waiting for the unit to ask for its next entry";
    case StationLineState::Done: return "done: take the unit off or switch it off";
    case StationLineState::Lost: return "port lost, reopening";
    case StationLineState::Held: return "held: no unit is served";
    case StationLineState::Retrying: return "failed: served again if it asks at once";
    }
    return "";
}

void Station::SetPolicy(StationPolicy policy)
{
    policy_ = std::move(policy);
    for (StationLine& line : lines_)
        line.watch.SetRetries(policy_.retries);
}

std::string Station::ArmProblem(bool beforeArming)
{
    std::string problem = RecordsProblem();
    if (problem.empty() && policy_.fileGuard) {
        const auto now = Clock::now();
        problem = beforeArming ? policy_.fileGuard->ProblemBeforeArming(now) : policy_.fileGuard->ProblemAtGlance(now);
    }
    return problem;
}

const char* Station::StateText(const StationLine& line)
{
    if (line.state == StationLineState::Lost && !line.opened)
        return "cannot open the port, trying again";
    return StateText(line.state);
}

std::string Station::StateWords(const StationLine& line)
{
    std::string words = StateText(line);
    if ((line.state == StationLineState::Lost || line.state == StationLineState::Held) && !line.problem.empty())
        words += " (" + line.problem + ")";
    return words;
}

std::string Station::LastFailureText(const StationLine& line)
{
    if (!line.lastResult || *line.lastResult == AttemptResult::Ok)
        return {};
    switch (line.state) {
    case StationLineState::Sending:
    case StationLineState::Writing:
    case StationLineState::NextEntry:
        return {};  // the next unit has begun
    default:
        break;
    }
    std::string text = ResultName(*line.lastResult);
    if (const std::string& reason = line.watch.FailureReason(); !reason.empty())
        text += ": " + reason;
    return text;
}

std::string Station::RecordsProblem() const
{
    if (!recording_ || !recording_->writer)
        return std::string();
    const RecordWriterStatus status = recording_->writer->Status();
    return status.writable ? std::string() : "the records store cannot be written: " + status.problem;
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
    const std::string problem = ArmProblem(true);
    if (!problem.empty()) {
        Hold(line, problem);
        return;
    }
    state.state = StationLineState::Opening;
    const auto upgradeLine = GetLineManager().Line(line);
    upgradeLine->SetBaudRate(kBaudRate);
    if (!upgradeLine->StartList(callback_, list_))
        LoseLine(line, kNoThread);
}

void Station::Arm(int32_t line)
{
    const std::string problem = ArmProblem(true);
    if (!problem.empty())
        Hold(line, problem);
    else if (!GetLineManager().Line(line)->StartList(callback_, list_))
        LoseLine(line, kNoThread);
}

void Station::Hold(int32_t line, const std::string& why)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    state.state = StationLineState::Held;
    state.problem = why;
    // The offer is withdrawn: a receiver switched on now gets nothing.
    GetLineManager().Line(line)->Stop();
}

std::optional<UnitResult> Station::Apply(int32_t line, int32_t code, int32_t value)
{
    if (line < 0 || line >= static_cast<int32_t>(lines_.size()))
        return std::nullopt;
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    const auto upgradeLine = GetLineManager().Line(line);
    switch (state.watch.Apply(code, value, Clock::now())) {
    case LineNews::Connected:
        state.opened = true;
        break;
    case LineNews::OpenFailed:
        return LoseLine(line, PortFailureText(upgradeLine->OpenStatus()));
    case LineNews::Offered:
        if (stopped_)
            break;
        if (state.state == StationLineState::Held) {
            Hold(line, state.problem);
            break;
        }
        if (const std::string problem = ArmProblem(false); !problem.empty()) {
            Hold(line, problem);
            break;
        }
        if (state.state == StationLineState::Retrying)
            break;  // the offer is the failed unit's until its chance is over
        state.state = StationLineState::Armed;
        state.problem.clear();
        break;
    case LineNews::EntryBegun:
        state.state = StationLineState::Sending;
        break;
    case LineNews::Progress:
        if (state.watch.Phase() == LinePhase::Writing)
            state.state = StationLineState::Writing;
        break;
    case LineNews::EntryDone:
        state.state = StationLineState::NextEntry;
        break;
    case LineNews::UnitOk:
    case LineNews::UnitFailed:
        return EndUnit(line);
    case LineNews::Canceled:
    case LineNews::Disconnected:
        if (InUnit(state.state))
            return EndUnit(line);
        if (state.state == StationLineState::Retrying) {
            state.state = StationLineState::Done;
            return SettleRetry(line);
        }
        break;
    case LineNews::Quiet:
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
    if (line >= 0 && line < static_cast<int32_t>(lines_.size()))
        lines_[static_cast<std::size_t>(line)].watch.OnText(text);
}

void Station::SetWaitingCode(int32_t line, const std::string& code)
{
    if (line >= 0 && line < static_cast<int32_t>(lines_.size()))
        lines_[static_cast<std::size_t>(line)].watch.SetWaitingCode(code);
}

std::vector<EarlierUpgrade> Station::EarlierUpgrades()
{
    std::vector<EarlierUpgrade> found;
    if (!recording_ || !recording_->writer)
        return found;
    for (const EarlierOkAnswer& answer : recording_->writer->TakeAnswers())
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].watch.AskedEarlierOk(answer.ticket))
                found.push_back({static_cast<int32_t>(i), answer.unit, answer.endedAt});
    return found;
}

std::vector<int32_t> Station::UnitIdNews()
{
    std::vector<int32_t> news;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].watch.TakeUnitIdNews())
            news.push_back(static_cast<int32_t>(i));
    return news;
}

std::optional<UnitResult> Station::EndUnit(int32_t line)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    // How the unit ended is the line's watch's to say; the station counts it.
    const AttemptResult result = state.watch.UnitResult().value_or(AttemptResult::Canceled);
    state.state = StationLineState::Done;
    state.lastResult = result;
    state.lastResultAt = std::chrono::system_clock::now();
    if (state.watch.RetryOpen()) {
        if (!stopped_ && OfferRetry(line))
            return std::nullopt;
        state.watch.EndRetry();
    }
    return CountUnit(line, result);
}

UnitResult Station::CountUnit(int32_t line, AttemptResult result)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    if (result == AttemptResult::Ok) {
        ++state.unitsOk;
        ++unitsOk_;
        state.failedInRow = 0;
    } else {
        ++state.unitsFailed;
        ++unitsFailed_;
        // The operator's stop says nothing about the fixture.
        if (result != AttemptResult::Canceled)
            ++state.failedInRow;
    }
    state.checkFixture = policy_.healthAfter > 0 && state.failedInRow >= policy_.healthAfter;
    return {line, result};
}

bool Station::OfferRetry(int32_t line)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    const std::string problem = ArmProblem(true);
    if (!problem.empty()) {
        // No second chance without an offer: the unit counts as it ended.
        state.watch.EndRetry();
        Hold(line, problem);
        return false;
    }
    if (!GetLineManager().Line(line)->StartList(callback_, list_)) {
        state.watch.EndRetry();
        LoseLine(line, kNoThread);
        return false;
    }
    state.state = StationLineState::Retrying;
    state.retryUntil = Clock::now() + kRetryWindow;
    return true;
}

std::optional<UnitResult> Station::SettleRetry(int32_t line)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    if (!state.watch.RetryOpen())
        return std::nullopt;
    state.watch.EndRetry();
    return CountUnit(line, AttemptResult::Failed);
}

unsigned Station::PortsToCheck() const
{
    unsigned ports = 0;
    for (const StationLine& line : lines_)
        ports += line.checkFixture ? 1 : 0;
    return ports;
}

std::string Station::FixtureText(const StationLine& line)
{
    if (!line.checkFixture)
        return std::string();
    return "check the fixture: " + std::to_string(line.failedInRow) + " failed in a row";
}

std::optional<UnitResult> Station::LoseLine(int32_t line, const std::string& why)
{
    StationLine& state = lines_[static_cast<std::size_t>(line)];
    std::optional<UnitResult> ended;
    if (InUnit(state.state))
        ended = EndUnit(line);
    else if (state.state == StationLineState::Retrying)
        ended = SettleRetry(line);
    // A lost port gives no second chance: the failed unit counts now.
    if (!ended && state.watch.RetryOpen())
        ended = SettleRetry(line);
    state.state = StationLineState::Lost;
    state.problem = why;
    state.retryAt = Clock::now() + kReopenPeriod;
    return ended;
}

void Station::LookAtProblems(std::vector<UnitResult>& ended)
{
    const std::string problem = ArmProblem(false);
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        StationLine& state = lines_[static_cast<std::size_t>(i)];
        if (!problem.empty() && state.state == StationLineState::Retrying) {
            if (auto result = SettleRetry(i))
                ended.push_back(*result);
            Hold(i, problem);
        } else if (!problem.empty() && state.state == StationLineState::Armed)
            Hold(i, problem);
        else if (!problem.empty() && state.state == StationLineState::Held)
            state.problem = problem;
        else if (problem.empty() && state.state == StationLineState::Held && !manager.Line(i)->HasThread())
            Open(i);
    }
}

std::vector<UnitResult> Station::Tick()
{
    std::vector<UnitResult> ended;
    if (stopped_)
        return ended;
    LookAtProblems(ended);
    const auto now = Clock::now();
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        StationLine& state = lines_[static_cast<std::size_t>(i)];
        const auto upgradeLine = manager.Line(i);
        if (state.state == StationLineState::Lost) {
            if (now >= state.retryAt && !upgradeLine->HasThread())
                Open(i);
        } else if (state.state != StationLineState::Held && state.watch.PortLost()) {
            // The thread would only wait on a dead port: end it, and reopen later.
            upgradeLine->Disconnect();
            if (auto result = LoseLine(i, LostPortCause(upgradeLine->IoStatus())))
                ended.push_back(*result);
        } else if (state.state == StationLineState::Retrying && now >= state.retryUntil) {
            // The failed unit did not ask again: it counts as failed, and the offer that
            // stands is the next unit's.
            if (auto result = SettleRetry(i))
                ended.push_back(*result);
            state.state = StationLineState::Armed;
        } else if (state.watch.Stalled(now)) {
            // The receiver stopped answering, mid-transfer or between a package's entries.
            state.watch.EndStalled();
            if (auto result = EndUnit(i))
                ended.push_back(*result);
            OfferAfresh(i);
        }
    }
    return ended;
}

void Station::OfferAfresh(int32_t line)
{
    const std::string problem = ArmProblem(true);
    if (!problem.empty()) {
        Hold(line, problem);
        return;
    }
    if (!GetLineManager().Line(line)->StartList(callback_, list_)) {
        LoseLine(line, kNoThread);
        return;
    }
    // The line's thread is still in the transfer it was in: it takes the new offer (the
    // file's first entry) at once and raises no Ready event, so the line is armed now.
    lines_[static_cast<std::size_t>(line)].state = StationLineState::Armed;
}

void Station::Stop()
{
    stopped_ = true;
    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < static_cast<int32_t>(lines_.size()); ++i) {
        SettleRetry(i);
        lines_[static_cast<std::size_t>(i)].watch.EndByOperator();
        manager.Line(i)->Stop();
        manager.Line(i)->Disconnect();
    }
}

}  // namespace KelmorToolSet
