#include "ReportDocument.h"

#include <map>
#include <set>

#include "LineFigures.h"
#include "ReportTime.h"
#include "UnitSessions.h"

namespace KelmorToolSet {

namespace {

// The layout of the document; a reader that meets a higher number knows fields may have moved.
constexpr int kLayoutVersion = 1;

std::optional<int64_t> Ms(const std::optional<RecordClock::time_point>& time)
{
    if (!time)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
}

nlohmann::json TimeOrNull(const std::optional<RecordClock::time_point>& time)
{
    return time ? nlohmann::json(FormatIsoTime(*time)) : nlohmann::json(nullptr);
}

// Stations whose central rows came from more than one login: a login that was stolen, or a
// station given a new login, shows here. "" is a row from before logins were noted.
nlohmann::json SeveralLogins(const std::map<std::string, std::set<std::string>>& logins)
{
    nlohmann::json stations = nlohmann::json::array();
    for (const auto& [station, names] : logins)
        if (names.size() > 1)
            stations.push_back({{"station", station}, {"logins", names}});
    return stations;
}

}  // namespace

struct ReportBuilder::Figures {
    explicit Figures(ReportScope s) : scope(std::move(s)) {}

    ReportScope scope;
    UnitSessions sessions;
    std::map<std::string, std::set<std::string>> logins;  // central rows: station → who delivered them
};

ReportBuilder::ReportBuilder(ReportScope scope) : figures_(std::make_unique<Figures>(std::move(scope))) {}

ReportBuilder::~ReportBuilder() = default;

void ReportBuilder::Add(const ReportRow& row)
{
    figures_->sessions.Add(row);
    if (row.submittedBy)
        figures_->logins[row.station].insert(*row.submittedBy);
}

void ReportBuilder::Restart()
{
    figures_->sessions = UnitSessions();
}

nlohmann::json ReportBuilder::Document() const
{
    const ReportScope& scope = figures_->scope;
    figures_->sessions.Settle();
    const LineFigures figures(figures_->sessions, Ms(scope.filter.since), Ms(scope.filter.until));
    nlohmann::json document = nlohmann::json::object();
    document["report"] = kLayoutVersion;
    document["generated_at"] = FormatIsoTime(RecordClock::now());
    document["source"] = {{"kind", scope.sourceKind}, {"where", scope.sourceWhere}};
    document["range"] = {{"since", TimeOrNull(scope.filter.since)}, {"until", TimeOrNull(scope.filter.until)}};
    document["stations"] = figures.Stations();
    document["totals"] = figures.Totals();
    document["ports"] = figures.Ports();
    document["versions"] = figures.Versions();
    document["hours"] = figures.Hours();
    document["failures"] = figures.Failures();
    document["check_fixture"] = figures.CheckFixture();
    document["repeated_units"] = figures.RepeatedUnits();
    document["several_logins"] = SeveralLogins(figures_->logins);
    return document;
}

}  // namespace KelmorToolSet
