#pragma once
// upgradectl station's rows: what each line of the station shows, in words, figures and
// a percentage, and what the operator's stop cut short on it.
#include <string>
#include <vector>

#include "ProgressView.h"
#include "station/Station.h"
#include "station/UnitProgress.h"

namespace upgradectl {

// What the line does now, in words. `withFailure`: a row's words, with the last unit's
// failure and its reason until the next unit begins; a message about the line leaves it out,
// as the unit's result was said when it came.
std::string StateWords(const KelmorToolSet::StationLine& line, bool withFailure = false);
// "OK 3, failed 1", with ", other 2" when units ended neither way.
std::string CountsText(const KelmorToolSet::StationLine& line);
// A line as the operator knows it: by its slot label when it has one.
std::string Shown(const KelmorToolSet::StationLine& line);
// Where the line's unit stands, for `progress` (a file of `entries`).
KelmorToolSet::UnitStep StepOf(const KelmorToolSet::StationLine& line, unsigned entries);
// Every line's row.
std::vector<PortView> ViewsOf(const KelmorToolSet::Station& station, const KelmorToolSet::UnitProgress& progress);
// What Ctrl-C cut short on a line: a unit that was taking the file or writing its flash;
// empty when no unit was under way.
std::string CutShort(const KelmorToolSet::StationLine& line);

}  // namespace upgradectl
