/*
 * Turns the report's JSON document into plain text: the totals, a note on stations with several
 * logins if the document has one, then a row per slot or a line saying there were no units. Small
 * formatters turn figures into text and show a missing yield, rate or time as "-". Station and
 * slot names pass through Printable before they are measured and cut, so the widths count what is
 * really shown. Apart from `several_logins`, the keys read here must be present, because reading
 * an absent key from a const document is undefined.
 */
#include "ReportTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "RowLayout.h"
#include "TextFields.h"

namespace upgradectl {

namespace {

// The most the name columns may take. With 14 and 22 here, 5, 6 and 6 for the figures and four
// gaps of 2, a row is 61 columns; a gap and the 17 characters of kCheckFixture bring it to exactly
// 80.
constexpr std::size_t kStationWidth = 14;
constexpr std::size_t kSlotWidth = 22;
constexpr const char* kCheckFixture = "check the fixture";

// Takes a fraction, not a percentage: 0.9876 gives "98.8%". Null, as for a yield with nothing to
// divide by, gives "-".
std::string Percent(const nlohmann::json& fraction)
{
    if (!fraction.is_number())
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", fraction.get<double>() * 100.0);
    return text;
}

std::string Rate(const nlohmann::json& perHour)
{
    if (!perHour.is_number())
        return "-";
    char text[24];
    std::snprintf(text, sizeof text, "%.1f", perHour.get<double>());
    return text;
}

// m:ss, rounded to the second.
std::string MinutesSeconds(const nlohmann::json& ms)
{
    if (!ms.is_number())
        return "-";
    // Rounded before it is split, so the seconds never show as 60: 119600 ms becomes 120 s and
    // prints as 2:00.
    const long long seconds = std::llround(ms.get<double>() / 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// Counts characters rather than bytes, so names beyond ASCII line up too. Text that is already too
// wide comes back uncut; PrintPorts shortens names first.
std::string Padded(const std::string& text, std::size_t width)
{
    const std::size_t shown = DisplayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

// A figure wider than its column keeps all its digits and pushes the rest of the row to the right.
std::string RightAligned(const std::string& text, std::size_t width)
{
    const std::size_t shown = DisplayWidth(text);
    return shown >= width ? text : std::string(width - shown, ' ') + text;
}

// A label that is null or not a string falls back to the port's name.
std::string SlotOf(const nlohmann::json& port)
{
    return Printable(port["label"].is_string() ? port["label"].get<std::string>() : port["port"].get<std::string>());
}

// Each name column as wide as its longest name, within its share of the 80 columns.
std::size_t ColumnWidth(const nlohmann::json& ports, const char* heading, std::size_t most,
                        std::string (*name)(const nlohmann::json&))
{
    // The heading sets the least width and `most` the greatest. For "STATION" with a cap of 14, a
    // longest name of 5 gives 7 and one of 20 gives 14.
    std::size_t width = DisplayWidth(heading);
    for (const nlohmann::json& port : ports)
        width = std::max(width, DisplayWidth(name(port)));
    return std::min(width, most);
}

std::string StationOf(const nlohmann::json& port)
{
    return Printable(port["station"].get<std::string>());
}

// The counts must be numbers, since get throws on null; yield, rate and median time may be null.
void PrintTotals(std::ostream& out, const nlohmann::json& document)
{
    const nlohmann::json& totals = document["totals"];
    out << "Line report from " << document["range"]["since"].get<std::string>() << " to "
        << document["range"]["until"].get<std::string>() << "\n";
    out << "units " << totals["units"].get<long long>() << " (ok " << totals["ok"].get<long long>() << ", failed "
        << totals["failed"].get<long long>() << ", other " << totals["other"].get<long long>() << "), yield "
        << Percent(totals["yield"]) << "\n";
    out << "units per hour " << Rate(totals["units_per_hour"]) << ", median unit time "
        << MinutesSeconds(totals["median_unit_ms"]) << "\n";
}

// Stations whose central rows came from more than one login, each with the logins.
void PrintSeveralLogins(std::ostream& out, const nlohmann::json& stations)
{
    for (const nlohmann::json& station : stations) {
        std::string logins;
        for (const nlohmann::json& login : station["logins"]) {
            const std::string name = login.get<std::string>();
            // An empty login stands for rows that carry none, and is spelled out so the list has
            // no blank entry.
            logins += (logins.empty() ? "" : ", ") + (name.empty() ? "(before logins were noted)" : Printable(name));
        }
        out << "station " << Printable(station["station"].get<std::string>())
            << ": rows from more than one login (" << logins << ")\n";
    }
}

void PrintPorts(std::ostream& out, const nlohmann::json& ports)
{
    const std::size_t stationWidth = ColumnWidth(ports, "STATION", kStationWidth, StationOf);
    const std::size_t slotWidth = ColumnWidth(ports, "SLOT", kSlotWidth, SlotOf);
    out << "\n"
        << Padded("STATION", stationWidth) << "  " << Padded("SLOT", slotWidth) << "  " << RightAligned("OK", 5) << "  "
        << RightAligned("FAILED", 6) << "  " << RightAligned("YIELD", 6) << "\n";
    for (const nlohmann::json& port : ports) {
        // Names are cut to the column and then padded to it. A station keeps its start, a slot its
        // end, where similar port names differ.
        std::string row = Padded(FitText(StationOf(port), stationWidth), stationWidth) + "  " +
                          Padded(FitTail(SlotOf(port), slotWidth), slotWidth) + "  " +
                          RightAligned(std::to_string(port["ok"].get<long long>()), 5) + "  " +
                          RightAligned(std::to_string(port["failed"].get<long long>()), 6) + "  " +
                          RightAligned(Percent(port["yield"]), 6);
        // Added after the last column, so it does not shift the others.
        if (port["check_fixture"].get<bool>())
            row += std::string("  ") + kCheckFixture;
        out << row << "\n";
    }
}

}  // namespace

void PrintReportTable(std::ostream& out, const nlohmann::json& document)
{
    PrintTotals(out, document);
    if (document.contains("several_logins"))
        PrintSeveralLogins(out, document["several_logins"]);
    // The totals are already out by now, so an empty range still shows its times and zero counts,
    // without a table heading.
    if (document["ports"].empty()) {
        out << "\nno units in this time\n";
        return;
    }
    PrintPorts(out, document["ports"]);
}

}  // namespace upgradectl
