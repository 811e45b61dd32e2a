#pragma once
// How far each line's unit is along as one figure, and how long it has left, for a terminal
// that shows a unit as one bar. The lines' 0..120 scale (LineProgress.h) lets the flash write
// (100..120) overlap the end of the sending (10..110), so its value goes back when the write
// begins; here sending and writing are one run from 0 to 100 % that never goes back within a
// unit. A write's length is learned from the entries written before on this station (a line
// cannot know it before its receiver has written once); until one is, the time left covers the
// sending only. Units per hour mean something only after a few units or a few minutes.
// Used on the front end's thread only; prints nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "station/LineWatch.h"

namespace KelmorToolSet {

// Where a line's unit stands after an event or a tick, as its LineWatch tells it.
struct UnitStep {
    LinePhase phase = LinePhase::Idle;
    uint32_t progress = 0;       // LineWatch::Progress(): 0..120
    unsigned entriesDone = 0;    // entries of the unit that ended "Upgrade OK!"
    unsigned entries = 1;        // entries of the file the unit takes
    std::optional<std::chrono::seconds> sendingLeft;  // the entry's sending; empty: not known yet
};

class UnitProgress {
public:
    using Clock = std::chrono::steady_clock;

    explicit UnitProgress(std::size_t lines);

    // What `line`'s watch says now; call after each of its events and on ticks.
    void Follow(std::size_t line, const UnitStep& step, Clock::time_point now);
    // The unit on `line`, 0..100; 100 once it ended ok; stays where it was when it failed.
    unsigned Percent(std::size_t line) const;
    // The unit's time left, the flash writes included once a write's length is known;
    // empty when nothing is known or no unit is under way.
    std::optional<std::chrono::seconds> TimeLeft(std::size_t line, Clock::time_point now) const;
    // How long a flash write takes on this station; empty until one was seen whole.
    std::optional<std::chrono::seconds> WriteTime() const;

    // How far the sending, or the flash write, is on its own (0..100), for a front end that
    // tells them apart; 0 in other phases.
    static unsigned PhasePercent(LinePhase phase, uint32_t progress);

    // `units` finished in `running`: empty until that means something (three units, or ten
    // minutes of running).
    static std::optional<double> UnitsPerHour(unsigned units, Clock::duration running);

private:
    struct Line {
        UnitStep last;
        unsigned percent = 0;
        Clock::time_point sendingSince{};
        Clock::time_point writingSince{};
    };
    static bool InUnit(LinePhase phase);
    void Learn(std::optional<Clock::duration>& learned, Clock::duration seen);
    // The share of an entry the sending makes, 0..1: from what was learned, else a fixed guess.
    double SendingShare() const;
    double EntryFraction(const UnitStep& step) const;
    void NoteTransitions(Line& line, const UnitStep& step, Clock::time_point now);

    std::vector<Line> lines_;
    std::optional<Clock::duration> sendTime_;
    std::optional<Clock::duration> writeTime_;
};

}  // namespace KelmorToolSet
