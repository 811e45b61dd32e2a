// The words an operator reads for a station's line.
#include "Station.h"

namespace KelmorToolSet {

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
    case StationLineState::Stopped: return "stopped";
    }
    // Reached only by a value that no case above lists.
    return "";
}

const char* Station::StateText(const StationLine& line)
{
    // Lost covers both a port that dropped and one that has not opened; `opened` tells them apart,
    // and the two StateText overloads differ only here.
    if (line.state == StationLineState::Lost && !line.opened)
        return "cannot open the port, trying again";
    return StateText(line.state);
}

std::string Station::StateWords(const StationLine& line)
{
    std::string words = StateText(line);
    // In other states `problem` is left out: LoseLine also sets it on a Stopped line, whose words
    // stay "stopped".
    if ((line.state == StationLineState::Lost || line.state == StationLineState::Held) && !line.problem.empty())
        words += " (" + line.problem + ")";
    if (line.state == StationLineState::Done && line.askedWhileDone) {
        // duration_cast drops the fraction, so one is added to name a wait no shorter than
        // kRetryWindow: 2500 ms would give 2 + 1 = 3, and a whole 3 s gives 4.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kRetryWindow).count() + 1;
        words += "; a receiver is asking: the next unit is served once the port has been quiet for " +
                 std::to_string(seconds) + " s, or at once when its code is scanned";
    }
    return words;
}

std::string Station::LastFailureText(const StationLine& line)
{
    // No result yet and a good result both give empty text, so a caller can tell by emptiness
    // whether there is a failure to show.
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
    // Only Failed is followed by the watch's reason; any other result is named alone, even when a
    // reason is there.
    if (const std::string& reason = line.watch.FailureReason(); !reason.empty() && *line.lastResult == AttemptResult::Failed)
        text += ": " + reason;
    return text;
}

std::string Station::FixtureText(const StationLine& line)
{
    if (!line.checkFixture)
        return std::string();
    return "check the fixture: " + std::to_string(line.failedInRow) + " failed in a row";
}

}  // namespace KelmorToolSet
