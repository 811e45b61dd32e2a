/*
 * Turns a station line's state, watch and counters into the words and fields that a display row
 * shows. ViewsOf walks the station's lines and has ViewOf build one PortView for each, pairing the
 * line with its entry in UnitProgress by index. The texts come in a long form (StateWords) and a
 * narrow one (ShortStateWords), and both fall back on LineWords. The functions keep no state of
 * their own and only read the line, so a view holds for the moment it was built.
 */
#include "StationView.h"

#include "station/RateText.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// The words a row and a plain line give for what the line does now; a failed unit's reason
// stays with it until the next unit begins.
std::string LineWords(const StationLine& line)
{
    switch (line.state) {
    case StationLineState::Sending: return "sending";
    case StationLineState::Writing: return "writing flash";
    case StationLineState::Retrying: return "served again if it asks at once";
    default: break;
    }
    std::string words = Station::StateWords(line);
    // Only an Ok result is named here; a failure's reason is put in front later, by StateWords.
    if (line.state == StationLineState::Done && line.lastResult == AttemptResult::Ok)
        words = "OK, " + words;
    return words;
}

// The same in a few words, for a narrow row.
std::string FewWords(const StationLine& line)
{
    switch (line.state) {
    case StationLineState::Opening: return "opening";
    case StationLineState::Armed: return "ready";
    case StationLineState::NextEntry: return "next entry";
    case StationLineState::Done:
        return line.lastResult == AttemptResult::Ok ? "OK, take the unit off" : "done, take the unit off";
    case StationLineState::Lost: return line.opened ? "port lost" : "cannot open the port";
    case StationLineState::Held: return "held";
    case StationLineState::Stopped: return "stopped";
    // Sending, Writing and Retrying end up here, their LineWords being short already.
    default: return LineWords(line);
    }
}

// A failure is shown while the port waits for its next unit, not over a port's own trouble.
bool ShowsFailure(const StationLine& line)
{
    return line.state != StationLineState::Lost && line.state != StationLineState::Held &&
           line.state != StationLineState::Opening;
}

// The failure takes the place of the state words, where StateWords puts it before them.
std::string ShortStateWords(const StationLine& line)
{
    const std::string failure = Station::LastFailureText(line);
    return !failure.empty() && ShowsFailure(line) ? failure : FewWords(line);
}

PortView ViewOf(const StationLine& line, const UnitProgress& progress, std::size_t index)
{
    PortView view;
    view.port = line.port;
    view.label = line.label;
    view.unitId = line.watch.UnitId().value_or("");
    view.waitingCode = line.watch.WaitingCode().value_or("");
    view.progress = line.watch.Progress();
    view.percent = progress.Percent(index);
    view.state = StateWords(line, true);
    view.shortState = ShortStateWords(line);
    // The same test as in both texts, so a row is marked failed just when its words give the
    // failure.
    view.failed = !Station::LastFailureText(line).empty() && ShowsFailure(line);
    if (line.state == StationLineState::Sending || line.state == StationLineState::Writing) {
        view.activity = line.state == StationLineState::Sending ? PortActivity::Sending : PortActivity::Writing;
        view.activityPercent = UnitProgress::PhasePercent(line.watch.Phase(), line.watch.Progress());
        // With no estimate, timeLeft is left as it was.
        if (const auto left = progress.TimeLeft(index, UnitProgress::Clock::now()))
            view.timeLeft = TimeLeftText(*left);
    }
    if (line.state == StationLineState::Sending)
        view.rate = SpeedText(line.watch.Rate());
    view.counts = CountsText(line);
    return view;
}

}  // namespace

// Built back to front: fixture text, then failure, then state. A retrying line with failure F
// reads "F; served again if it asks at once". Without `withFailure` the fixture text still shows.
std::string StateWords(const StationLine& line, bool withFailure)
{
    std::string words = LineWords(line);
    const std::string failure = withFailure ? Station::LastFailureText(line) : std::string();
    if (!failure.empty() && ShowsFailure(line))
        words = failure + "; " + words;
    if (line.checkFixture)
        words = Station::FixtureText(line) + "; " + words;
    return words;
}

// For example "OK 3, failed 1", or "OK 3, failed 1, other 2" once there are other results.
std::string CountsText(const StationLine& line)
{
    std::string counts = "OK " + std::to_string(line.unitsOk) + ", failed " + std::to_string(line.unitsFailed);
    if (line.unitsOther > 0)
        counts += ", other " + std::to_string(line.unitsOther);
    return counts;
}

std::string Shown(const StationLine& line)
{
    return line.label.empty() ? line.port : line.label;
}

UnitStep StepOf(const StationLine& line, unsigned entries)
{
    UnitStep step;
    step.phase = line.watch.Phase();
    step.progress = line.watch.Progress();
    step.entriesDone = line.watch.EntriesDone();
    step.entries = entries;
    // The rate's estimate is taken only while sending; in other phases sendingLeft keeps its
    // default.
    if (step.phase == LinePhase::Sending)
        step.sendingLeft = line.watch.Rate().TimeLeft();
    return step;
}

std::vector<PortView> ViewsOf(const Station& station, const UnitProgress& progress)
{
    std::vector<PortView> views;
    // `i` picks both the line and its progress, so the two must keep one order.
    for (std::size_t i = 0; i < station.Lines().size(); ++i)
        views.push_back(ViewOf(station.Lines()[i], progress, i));
    return views;
}

// Empty means no unit has to be upgraded again. It goes by the line's present state, so it has to
// be asked before the station is stopped. A line between two entries counts as cut, one waiting to
// retry does not.
std::string CutShort(const StationLine& line)
{
    switch (line.state) {
    case StationLineState::Sending:
    case StationLineState::NextEntry:
        return "stopped while the unit was taking the file: upgrade it again";
    case StationLineState::Writing:
        return "stopped while the unit was writing its flash: upgrade it again";
    default:
        return std::string();
    }
}

}  // namespace upgradectl
