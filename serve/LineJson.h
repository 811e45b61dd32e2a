#pragma once
// The line's views as the web server's JSON: a slot's LineView, the totals, a unit's end and
// the station's head, field for field what the terminal and the window draw. Numbers stay
// numbers; what is not known is null. Any thread (plain values in, JSON out).
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "station/LineView.h"
#include "station/Recording.h"
#include "station/StationListener.h"

namespace KelmorToolSet {

nlohmann::ordered_json SlotJson(std::size_t index, const LineView& view);
nlohmann::ordered_json TotalsJson(const TotalsView& totals);
// `slot`: the line's SlotName.
nlohmann::ordered_json UnitEndJson(const UnitEnd& end, const std::string& slot);
// The station (its name in the records) and the job and file it serves.
nlohmann::ordered_json HeadJson(const std::string& station, const Recording& recording);

}  // namespace KelmorToolSet
