#include "StationView.h"

#include <cstdio>

#include "station/RateText.h"

namespace upgradectl {

using namespace KelmorToolSet;

std::string Shown(const StationLine& line)
{
    return SlotName(line.label, line.port);
}

std::string CountsText(const LineView& line)
{
    std::string counts = "OK " + std::to_string(line.ok) + ", failed " + std::to_string(line.failed);
    if (line.other > 0)
        counts += ", other " + std::to_string(line.other);
    return counts;
}

PortView PortViewOf(const LineView& line)
{
    PortView view;
    view.port = line.port;
    view.label = line.label;
    view.unitId = line.unitId;
    view.waitingCode = line.waitingCode;
    view.progress = line.progress;
    view.percent = line.percent;
    view.state = line.text;
    view.shortState = line.brief;
    view.failed = line.colour == LineColour::Failed || line.colour == LineColour::Fixture;
    view.finished = line.colour == LineColour::Ok;
    switch (line.activity) {
    case LineActivity::Sending: view.activity = PortActivity::Sending; break;
    case LineActivity::Writing: view.activity = PortActivity::Writing; break;
    case LineActivity::None: view.activity = PortActivity::Other; break;
    }
    view.activityPercent = line.activityPercent;
    if (line.timeLeft)
        view.timeLeft = TimeLeftText(*line.timeLeft);
    if (line.bytesPerSecond)
        view.rate = SpeedText(*line.bytesPerSecond);
    view.counts = CountsText(line);
    return view;
}

std::vector<PortView> PortViewsOf(const std::vector<LineView>& lines)
{
    std::vector<PortView> views;
    views.reserve(lines.size());
    for (const LineView& line : lines)
        views.push_back(PortViewOf(line));
    return views;
}

std::string TotalsText(const TotalsView& totals)
{
    std::string text = "totals: OK " + std::to_string(totals.ok) + ", failed " + std::to_string(totals.failed);
    if (totals.other > 0)
        text += ", other " + std::to_string(totals.other);
    if (totals.unitsPerHour) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", *totals.unitsPerHour);
        text += std::string(", ") + rate + " units per hour";
    }
    if (totals.fixturesToCheck > 0)
        text += ", " + std::to_string(totals.fixturesToCheck) + (totals.fixturesToCheck == 1 ? " fixture" : " fixtures") +
                " to check";
    return text;
}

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
