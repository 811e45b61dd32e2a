#pragma once
// What one line of a station looks like to an operator, decided here once for every front end
// (the terminal's bars, plain lines and JSON, the window's Station grid and tiles, the line's
// web page): the slot's name, the state in a word and in full, its colour class, the whole
// unit's percent and time left, the rate, the unit's own id and the code waiting for the next
// one, the counts; and the totals line. Numbers stay numbers until a front end draws them, and
// every text is one line. No toolkit, no terminal: the window passes the words through its
// translation lookup. Used on the station's thread (the front end's).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/AttemptResult.h"
#include "records/IsoTime.h"
#include "station/UnitProgress.h"

namespace KelmorToolSet {

class Station;
struct StationLine;

// How a line is coloured, by what it asks of the operator.
enum class LineColour {
    Waiting,   // nothing under way: the port waits for a unit (or for its port to open)
    UnderWay,  // a unit is being served
    Ok,        // the last unit ended ok, and no unit has begun since
    Failed,    // the last unit failed (or stopped answering), and no unit has begun since
    Fixture,   // the port's units keep failing: check the fixture
    Held,      // no unit is served: the records store or the job's file is not right
    Lost,      // the port is gone, or has never opened
    Stopped,   // the station stopped serving the port
};
// "waiting", "under-way", "ok", "failed", "fixture", "held", "lost", "stopped".
const char* ColourName(LineColour colour);

// What a unit under way is doing, for a front end that shows sending and writing apart.
enum class LineActivity { None, Sending, Writing };

struct LineView {
    std::string slot;         // the slot's label, else the port's name: how the operator knows it
    std::string port;         // the port as given
    std::string label;        // empty: none
    std::string word;         // the state in a word or two: "ready", "sending", "OK", "failed", "held"
    std::string brief;        // the same with a failed unit's reason while it stands: "failed: Flash write error"
    std::string text;         // the state in full, one line
    LineColour colour = LineColour::Waiting;
    bool underWay = false;
    LineActivity activity = LineActivity::None;
    uint32_t progress = 0;       // the line's own 0..120 (LineProgress.h); 0: nothing to show
    unsigned percent = 0;        // the whole unit, 0..100; 100 after an ok, where it stopped after a failure
    unsigned activityPercent = 0;  // the sending, or the flash write, on its own
    std::optional<std::chrono::seconds> timeLeft;  // the whole unit's; empty: not known
    std::optional<double> bytesPerSecond;          // while sending
    std::string unitId;       // the unit under way, or the last one while its result stands
    std::string waitingCode;  // scanned for the next unit
    unsigned ok = 0, failed = 0, other = 0;
    bool checkFixture = false;
    unsigned failedInRow = 0;
    std::optional<AttemptResult> lastResult;
    RecordClock::time_point lastResultAt{};
    // The factory's hook that last went wrong on this line, in one line ("on_unit_end exited 2:
    // printer offline"); empty once one runs well again. `text` ends with it too.
    std::string hook;
};

struct TotalsView {
    unsigned ok = 0, failed = 0, other = 0;
    std::optional<double> unitsPerHour;  // empty until it means something
    unsigned fixturesToCheck = 0;
    unsigned underWay = 0;
};

// The first line of `text`, with "..." when more followed: a multi-line error from a server or
// the store never breaks a live view (the whole text goes to the log).
std::string OneLine(const std::string& text);
// How the operator knows a port: its slot's label, else its name.
std::string SlotName(const std::string& label, const std::string& port);

class LineViews {
public:
    using Clock = UnitProgress::Clock;

    // `station` outlives the views; `entries`: of the file it serves.
    LineViews(const Station& station, unsigned entries);

    // What `line` does now, after its events or a look at the lines.
    void Follow(int32_t line, Clock::time_point now);
    void FollowAll(Clock::time_point now);
    LineView View(int32_t line, Clock::time_point now) const;
    std::vector<LineView> Views(Clock::time_point now) const;
    TotalsView Totals(Clock::time_point now) const;

    // What the factory's hooks last said on `line` (HookProblemText), set by the front end
    // that runs them; empty: they ran well.
    void SetHookProblem(int32_t line, const std::string& problem);

    // The state's word, full text and colour alone, as every view has them.
    static void Describe(const StationLine& line, LineView& view);

private:
    const Station& station_;
    unsigned entries_;
    UnitProgress progress_;
    std::vector<std::string> hookProblems_;
};

}  // namespace KelmorToolSet
