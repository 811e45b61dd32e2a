#include "UnitProgress.h"

#include <algorithm>

#include "engine/LineProgress.h"

namespace KelmorToolSet {

namespace {

// The lines' scale: the sending covers 10..110, the receiver's writing 100..120.
constexpr double kSendingStart = 10;
constexpr double kSendingSpan = 100;
constexpr double kWritingStart = 100;
constexpr double kWritingSpan = kProgressFinished - kWritingStart;
// Before a station has seen a send and a write whole, the write is taken as this share.
constexpr double kGuessedSendingShare = 0.9;
constexpr unsigned kUnitsForAPace = 3;
constexpr auto kRunningForAPace = std::chrono::minutes(10);

double Between(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

}  // namespace

UnitProgress::UnitProgress(std::size_t lines) : lines_(lines) {}

bool UnitProgress::InUnit(LinePhase phase)
{
    return phase == LinePhase::Sending || phase == LinePhase::Writing || phase == LinePhase::NextEntry;
}

void UnitProgress::Learn(std::optional<Clock::duration>& learned, Clock::duration seen)
{
    // The newer units weigh more: a station's receivers and cables change over a shift.
    learned = learned ? (*learned * 3 + seen) / 4 : seen;
}

double UnitProgress::SendingShare() const
{
    if (!sendTime_ || !writeTime_)
        return kGuessedSendingShare;
    const double send = std::chrono::duration<double>(*sendTime_).count();
    const double write = std::chrono::duration<double>(*writeTime_).count();
    return send + write > 0 ? Between(send / (send + write), 0.05, 0.98) : kGuessedSendingShare;
}

double UnitProgress::EntryFraction(const UnitStep& step) const
{
    const double share = SendingShare();
    switch (step.phase) {
    case LinePhase::Sending:
        if (step.progress == 0)
            return 0;
        return share * Between((step.progress - kSendingStart) / kSendingSpan, 0, 1);
    case LinePhase::Writing:
        return share + (1 - share) * Between((step.progress - kWritingStart) / kWritingSpan, 0, 1);
    default:
        return 0;
    }
}

void UnitProgress::NoteTransitions(Line& line, const UnitStep& step, Clock::time_point now)
{
    const LinePhase before = line.last.phase;
    if (!InUnit(before) && InUnit(step.phase))
        line.percent = 0;
    if (step.phase == LinePhase::Sending && before != LinePhase::Sending)
        line.sendingSince = now;
    if (step.phase == LinePhase::Writing && before != LinePhase::Writing) {
        if (before == LinePhase::Sending)
            Learn(sendTime_, now - line.sendingSince);
        line.writingSince = now;
    }
    // A write seen whole: the entry ended "Upgrade OK!" (the next entry waits, or the unit is done).
    const bool entryOk = step.phase == LinePhase::NextEntry ||
                         (!InUnit(step.phase) && step.progress == kProgressFinished);
    if (before == LinePhase::Writing && step.phase != LinePhase::Writing && entryOk)
        Learn(writeTime_, now - line.writingSince);
}

void UnitProgress::Follow(std::size_t index, const UnitStep& step, Clock::time_point now)
{
    if (index >= lines_.size())
        lines_.resize(index + 1);
    Line& line = lines_[index];
    NoteTransitions(line, step, now);
    if (InUnit(step.phase)) {
        const unsigned entries = std::max(step.entries, 1u);
        const double unit = (std::min(step.entriesDone, entries) + EntryFraction(step)) / entries;
        line.percent = std::max(line.percent, static_cast<unsigned>(Between(unit, 0, 1) * 100));
    } else if (step.progress == kProgressFinished) {
        line.percent = 100;
    } else if (step.phase == LinePhase::Offered) {
        line.percent = 0;  // a new offer: the unit before is gone from the row
    }
    line.last = step;
}

unsigned UnitProgress::Percent(std::size_t line) const
{
    return line < lines_.size() ? lines_[line].percent : 0;
}

std::optional<std::chrono::seconds> UnitProgress::WriteTime() const
{
    if (!writeTime_)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(*writeTime_);
}

std::optional<std::chrono::seconds> UnitProgress::TimeLeft(std::size_t index, Clock::time_point now) const
{
    if (index >= lines_.size() || !InUnit(lines_[index].last.phase))
        return std::nullopt;
    const Line& line = lines_[index];
    const UnitStep& step = line.last;
    const unsigned entries = std::max(step.entries, 1u);
    const unsigned inHand = std::min(step.entriesDone + (step.phase == LinePhase::NextEntry ? 0 : 1), entries);
    const unsigned later = entries - inHand;
    // Later entries count only once both their sending and their write are known.
    Clock::duration left{};
    if (later > 0 && sendTime_ && writeTime_)
        left += (*sendTime_ + *writeTime_) * later;
    else if (later > 0)
        return step.phase == LinePhase::Sending && step.sendingLeft ? std::optional(*step.sendingLeft) : std::nullopt;
    switch (step.phase) {
    case LinePhase::Sending:
        if (!step.sendingLeft)
            return std::nullopt;
        left += *step.sendingLeft + writeTime_.value_or(Clock::duration::zero());
        break;
    case LinePhase::Writing:
        if (!writeTime_)
            return std::nullopt;
        left += std::max(*writeTime_ - (now - line.writingSince), Clock::duration::zero());
        break;
    default:
        break;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(left + std::chrono::milliseconds(500));
}

unsigned UnitProgress::PhasePercent(LinePhase phase, uint32_t progress)
{
    double part = 0;
    if (phase == LinePhase::Sending && progress > 0)
        part = (progress - kSendingStart) / kSendingSpan;
    else if (phase == LinePhase::Writing)
        part = (progress - kWritingStart) / kWritingSpan;
    return static_cast<unsigned>(Between(part, 0, 1) * 100 + 0.5);
}

std::optional<double> UnitProgress::UnitsPerHour(unsigned units, Clock::duration running)
{
    if (units < kUnitsForAPace && running < kRunningForAPace)
        return std::nullopt;
    const double hours = std::chrono::duration<double, std::ratio<3600>>(running).count();
    if (hours <= 0)
        return std::nullopt;
    return units / hours;
}

}  // namespace KelmorToolSet
