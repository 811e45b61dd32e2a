#pragma once
// upgradectl station's rows: each line's view (station/LineView) drawn as a terminal row, a
// plain line or JSON, and what the operator's stop cut short on a line. Words, colours and
// names are the view's; nothing here decides them.
#include <string>
#include <vector>

#include "ProgressView.h"
#include "station/LineView.h"
#include "station/Station.h"

namespace upgradectl {

// A line as the operator knows it: by its slot label when it has one.
std::string Shown(const KelmorToolSet::StationLine& line);
// "OK 3, failed 1", with ", other 2" when units ended neither way.
std::string CountsText(const KelmorToolSet::LineView& line);
// A line's view as the terminal's row takes it.
PortView PortViewOf(const KelmorToolSet::LineView& line);
std::vector<PortView> PortViewsOf(const std::vector<KelmorToolSet::LineView>& lines);
// "totals: OK 3, failed 1, 12 units per hour, 1 fixture to check".
std::string TotalsText(const KelmorToolSet::TotalsView& totals);
// What Ctrl-C cut short on a line: a unit that was taking the file or writing its flash;
// empty when no unit was under way.
std::string CutShort(const KelmorToolSet::StationLine& line);

}  // namespace upgradectl
