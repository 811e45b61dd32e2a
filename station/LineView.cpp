/*
 * Turns the state of each station line into what an operator is shown: a word, a sentence, a
 * colour, percentages and counts. Follow feeds a line's current phase and progress into
 * `progress_`, and View reads the percent and the time left back from there, so lines have to be
 * followed regularly for those numbers to move. View takes everything else from the station at the
 * moment of the call, with Describe choosing the words and the colour. Hook problems are kept
 * apart per line and added to the end of the text.
 */
#include "LineView.h"

#include "records/UnitPace.h"
#include "station/Station.h"

namespace KelmorToolSet {

namespace {

const char kTakeOff[] = "take the unit off or switch it off";

// The states in which a unit is being served. NextEntry counts too: between two entries the unit
// is still on the port and not finished.
bool UnderWay(StationLineState state)
{
    return state == StationLineState::Sending || state == StationLineState::Writing ||
           state == StationLineState::NextEntry;
}

// The last unit's result in a few words, with the receiver's reason when it gave one.
std::string ResultWords(const StationLine& line)
{
    // `line.lastResult` must hold a value, since it is read without a test.
    const AttemptResult result = *line.lastResult;
    std::string words = result == AttemptResult::Ok ? "OK" : ResultName(result);
    if (result == AttemptResult::Failed && !line.watch.FailureReason().empty())
        words += ": " + OneLine(line.watch.FailureReason());
    else if (result == AttemptResult::Timeout)
        words += ": the receiver stopped answering";
    return words;
}

// No result yet and an outcome that is neither Ok nor Failed look the same: the line goes back to
// the waiting colour.
LineColour ColourOfResult(const std::optional<AttemptResult>& result)
{
    if (!result)
        return LineColour::Waiting;
    switch (OutcomeOf(*result)) {
    case UnitOutcome::Ok: return LineColour::Ok;
    case UnitOutcome::Failed: return LineColour::Failed;
    case UnitOutcome::Other: break;
    }
    return LineColour::Waiting;
}

std::string HeldText(const StationLine& line)
{
    const std::string why = line.problem.empty() ? std::string("the records store or the file is not right")
                                                 : OneLine(line.problem);
    // With a start position of 0, rfind matches at the very beginning or not at all. A problem
    // "the records store is full" therefore ends in "until the store can be written", while other
    // problems, and an empty one, end in "until that is put right".
    const bool store = line.problem.rfind("the records store", 0) == 0;
    return "held: " + why + "; no unit is served until " +
           (store ? std::string("the store can be written") : std::string("that is put right"));
}

}  // namespace

const char* ColourName(LineColour colour)
{
    switch (colour) {
    case LineColour::Waiting: return "waiting";
    case LineColour::UnderWay: return "under-way";
    case LineColour::Ok: return "ok";
    case LineColour::Failed: return "failed";
    case LineColour::Fixture: return "fixture";
    case LineColour::Held: return "held";
    case LineColour::Lost: return "lost";
    case LineColour::Stopped: return "stopped";
    }
    // Reached only by a value outside the enumeration, which is then shown as waiting.
    return "waiting";
}

// Cuts the text at its first line break and adds "..." only if something other than white space
// follows: "bad block\r\nsector 4" gives "bad block...", while "bad block\n" gives "bad block".
std::string OneLine(const std::string& text)
{
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos)
        return text;
    const bool more = text.find_first_not_of("\r\n \t", end) != std::string::npos;
    return text.substr(0, end) + (more ? "..." : "");
}

std::string SlotName(const std::string& label, const std::string& port)
{
    return label.empty() ? port : label;
}

// Fills word, brief, text and colour in three steps whose order matters. The state sets them
// first, a standing failure then puts its reason into `brief`, and a fixture warning goes over
// both.
void LineViews::Describe(const StationLine& line, LineView& view)
{
    switch (line.state) {
    case StationLineState::Opening:
        view.word = "opening";
        view.text = "opening the port";
        view.colour = LineColour::Waiting;
        break;
    case StationLineState::Armed:
        view.word = "ready";
        view.text = "ready: switch the receiver on";
        // Green or red after a unit, until the next one begins.
        view.colour = ColourOfResult(line.lastResult);
        // A good unit shows by its colour alone; any other result is spelled out as well.
        if (line.lastResult && *line.lastResult != AttemptResult::Ok)
            view.text += "; the last unit: " + ResultWords(line);
        break;
    case StationLineState::Sending:
        view.word = "sending";
        view.text = "sending";
        view.colour = LineColour::UnderWay;
        break;
    case StationLineState::Writing:
        view.word = "writing flash";
        view.text = "receiver writing flash";
        view.colour = LineColour::UnderWay;
        break;
    case StationLineState::NextEntry:
        view.word = "next entry";
        view.text = "waiting for the unit to ask for its next entry";
        view.colour = LineColour::UnderWay;
        break;
    case StationLineState::Done:
        view.word = line.lastResult ? (*line.lastResult == AttemptResult::Ok ? "OK" : ResultName(*line.lastResult)) : "done";
        view.text = (line.lastResult ? ResultWords(line) : std::string("done")) + "; " + kTakeOff;
        view.colour = ColourOfResult(line.lastResult);
        if (line.askedWhileDone) {
            // duration_cast drops the fraction, so one second is added to keep the promised wait
            // from being too short: a window of 2500 ms is shown as 3 s, and one of 3000 ms as 4
            // s.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Station::kRetryWindow).count() + 1;
            view.text += "; a receiver is asking: the next unit is served once the port has been quiet for " +
                         std::to_string(seconds) + " s, or at once when its code is scanned";
        }
        break;
    case StationLineState::Lost:
        // A port that has never opened is not lost but not there (yet): its name may be wrong,
        // or its adapter still to be plugged in.
        view.word = line.opened ? "port lost" : "not there";
        view.text = std::string(line.opened ? "port lost, reopening" : "cannot open the port, trying again") +
                    (line.problem.empty() ? "" : " (" + OneLine(line.problem) + ")");
        view.colour = LineColour::Lost;
        break;
    case StationLineState::Held:
        view.word = "held";
        view.text = HeldText(line);
        view.colour = LineColour::Held;
        break;
    case StationLineState::Retrying:
        view.word = "failed";
        view.text = ResultWords(line) + "; served again if it asks at once";
        view.colour = LineColour::Failed;
        break;
    case StationLineState::Stopped:
        view.word = "stopped";
        view.text = "stopped";
        view.colour = LineColour::Stopped;
        break;
    }
    view.brief = view.word;
    // A failed unit's reason stands, in brief too, until the next unit begins.
    const bool failedStands = line.lastResult && OutcomeOf(*line.lastResult) == UnitOutcome::Failed &&
                              (line.state == StationLineState::Done || line.state == StationLineState::Armed ||
                               line.state == StationLineState::Retrying);
    // `word` keeps the short state name, while `brief` now carries the result and its reason.
    if (failedStands)
        view.brief = ResultWords(line);
    // What the operator has to act on comes first.
    if (line.checkFixture && line.state != StationLineState::Stopped) {
        view.text = "check the fixture: " + std::to_string(line.failedInRow) + " failed in a row; " + view.text;
        // The sentence gets the warning in every state but Stopped. Word and colour change only
        // when the line is idle: a held or lost port has to be dealt with first, and a unit under
        // way must still be seen as such. `brief` then loses the failure's reason, which `text`
        // may still give.
        if (view.colour != LineColour::Held && view.colour != LineColour::Lost && !UnderWay(line.state)) {
            view.colour = LineColour::Fixture;
            view.word = view.brief = "check the fixture";
        }
    }
}

// The progress and the hook problems get one place per line here, sized once, so the station must
// have all its lines by now.
LineViews::LineViews(const Station& station, unsigned entries)
    : station_(station), entries_(entries), progress_(station.Lines().size()), hookProblems_(station.Lines().size())
{
}

void LineViews::SetHookProblem(int32_t line, const std::string& problem)
{
    // An empty `problem` clears the earlier one. at() throws for a line that does not exist, and a
    // negative number becomes a huge index and throws as well.
    hookProblems_.at(static_cast<std::size_t>(line)) = OneLine(problem);
}

// Passes on one snapshot of the line. The time left is filled in only while sending, because it
// comes from the sending rate; in other phases it keeps its default.
void LineViews::Follow(int32_t index, Clock::time_point now)
{
    const StationLine& line = station_.Lines().at(static_cast<std::size_t>(index));
    UnitStep step;
    step.phase = line.watch.Phase();
    step.progress = line.watch.Progress();
    step.entriesDone = line.watch.EntriesDone();
    step.entries = entries_;
    if (step.phase == LinePhase::Sending)
        step.sendingLeft = line.watch.Rate().TimeLeft();
    progress_.Follow(static_cast<std::size_t>(index), step, now);
}

void LineViews::FollowAll(Clock::time_point now)
{
    for (std::size_t i = 0; i < station_.Lines().size(); ++i)
        Follow(static_cast<int32_t>(i), now);
}

// Changes nothing, so it can be called as often as the screen is drawn. An index out of range
// throws at the first lookup, which is why the later `hookProblems_[at]` needs no check.
LineView LineViews::View(int32_t index, Clock::time_point now) const
{
    const std::size_t at = static_cast<std::size_t>(index);
    const StationLine& line = station_.Lines().at(at);
    LineView view;
    view.port = line.port;
    view.label = line.label;
    view.slot = SlotName(line.label, line.port);
    Describe(line, view);
    view.underWay = UnderWay(line.state);
    view.progress = line.watch.Progress();
    // A unit's percent while it is under way, and while its result stands.
    const bool resultStands = line.state == StationLineState::Done || line.state == StationLineState::Retrying;
    // The condition covers both tests before the `?`, so a line that is ready, held, lost or
    // stopped shows 0 and not the percent of the unit before.
    view.percent = UnderWay(line.state) || resultStands ? progress_.Percent(at) : 0;
    // NextEntry is left out although it is under way: nothing is being sent or written then, so
    // the activity, its percent and the time left keep their defaults.
    if (line.state == StationLineState::Sending || line.state == StationLineState::Writing) {
        view.activity = line.state == StationLineState::Sending ? LineActivity::Sending : LineActivity::Writing;
        view.activityPercent = UnitProgress::PhasePercent(line.watch.Phase(), line.watch.Progress());
        view.timeLeft = progress_.TimeLeft(at, now);
    }
    if (line.state == StationLineState::Sending)
        view.bytesPerSecond = line.watch.Rate().BytesPerSecond();
    // A unit's id stands while the unit is on the port, never beside "ready" for the next one.
    switch (line.state) {
    case StationLineState::Sending:
    case StationLineState::Writing:
    case StationLineState::NextEntry:
    case StationLineState::Done:
    case StationLineState::Retrying:
        view.unitId = line.watch.UnitId().value_or("");
        break;
    default:
        break;
    }
    // Set in every state, unlike the unit's id, since a scanned code can be waiting for a unit
    // that has not begun.
    view.waitingCode = line.watch.WaitingCode().value_or("");
    view.ok = line.unitsOk;
    view.failed = line.unitsFailed;
    view.other = line.unitsOther;
    view.checkFixture = line.checkFixture;
    view.failedInRow = line.failedInRow;
    view.lastResult = line.lastResult;
    view.lastResultAt = line.lastResultAt;
    view.hook = hookProblems_[at];
    // Comes after Describe, which assigns `text` afresh and would wipe it.
    if (!view.hook.empty())
        view.text += "; " + view.hook;
    return view;
}

// One view per line, in the station's own order, all for the same `now`.
std::vector<LineView> LineViews::Views(Clock::time_point now) const
{
    std::vector<LineView> views;
    views.reserve(station_.Lines().size());
    for (std::size_t i = 0; i < station_.Lines().size(); ++i)
        views.push_back(View(static_cast<int32_t>(i), now));
    return views;
}

TotalsView LineViews::Totals(Clock::time_point now) const
{
    TotalsView totals;
    totals.ok = station_.UnitsOk();
    totals.failed = station_.UnitsFailed();
    totals.other = station_.UnitsOther();
    // The pace counts units that came out ok or failed and leaves the others out: 40 ok, 2 failed
    // and 3 other are reckoned as 42 over the time since the station started.
    totals.unitsPerHour = UnitsPerHour(totals.ok + totals.failed,
                                       std::chrono::duration_cast<std::chrono::milliseconds>(now - station_.StartedAt()));
    totals.fixturesToCheck = station_.PortsToCheck();
    totals.underWay = station_.UnitsUnderWay();
    return totals;
}

}  // namespace KelmorToolSet
