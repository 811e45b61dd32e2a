/*
 * Counts the sessions of one report scope into totals, ports, versions, hours and failure groups,
 * and gives each set of figures as JSON. All counting is done in the constructor: it lays out the
 * time buckets, notes the station and port of every session, and passes on to the tallies just
 * those sessions that decide their unit. Units with more than one session are tallied apart,
 * session by session. The const methods then read these counts, sort them by shown names rather
 * than by name ids, and can be called in any order.
 */
#include "LineFigures.h"

#include <algorithm>
#include <cmath>

#include "NaturalOrder.h"
#include "ReportTime.h"

namespace KelmorToolSet {

namespace {

// Hours past this many days' worth are counted per day: a chart of thousands of bars says less.
constexpr int64_t kMostHours = 24 * 62;
// Below ten minutes between first start and last end, or below three rated units, UnitsPerHour
// gives null, since a few units in a short span would make a wild rate.
constexpr int64_t kShortestRateSpanMs = 10 * 60 * 1000;
constexpr int64_t kFewestRatedUnits = 3;

// Division cuts toward zero, so a time before the epoch would land in the unit after it. With ms =
// -1 and an hour as unit, floor is 0, which is greater than -1, and the result becomes -3600000.
int64_t FloorTo(int64_t ms, int64_t unit)
{
    const int64_t floor = ms / unit * unit;
    return floor > ms ? floor - unit : floor;
}

double RoundedTo(double value, double places)
{
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
}

}  // namespace

// SetUpBuckets must run before the loop, because CountUnit places each unit by bucketMs_ and
// firstBucketMs_. Station and port are noted for every session, so a port whose sessions decide no
// unit still has its row, with nothing tallied.
LineFigures::LineFigures(const UnitSessions& sessions, std::optional<int64_t> sinceMs, std::optional<int64_t> untilMs)
    : sessions_(sessions), names_(sessions.Names())
{
    SetUpBuckets(sinceMs, untilMs);
    const std::vector<Session>& all = sessions.Sessions();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Session& session = all[i];
        stations_.insert(session.station);
        PortFigures& port = PortOf(session);
        port.label = session.label;  // the newest session's label names the port
        if (sessions.DecidesItsUnit(i))
            CountUnit(session);
    }
    CountRepeats();
}

void LineFigures::SetUpBuckets(std::optional<int64_t> sinceMs, std::optional<int64_t> untilMs)
{
    // With one bound missing, the other is still only a starting value: a session outside it
    // widens the range.
    if (!sinceMs || !untilMs) {
        // A scope without bounds: the hours the sessions themselves cover.
        for (const Session& session : sessions_.Sessions()) {
            if (session.startMs == kNoTime)
                continue;
            sinceMs = std::min(sinceMs.value_or(session.startMs), session.startMs);
            untilMs = std::max(untilMs.value_or(session.startMs), session.startMs);
        }
        // No bound and no session with a start time: there is nothing to lay out, and Hours gives
        // an empty array.
        if (!sinceMs)
            return;
    }
    bucketMs_ = kHourMs;
    // Both ends are floored first, so the limit is on bars and not on elapsed time: a difference
    // of 1487 hours gives 1488 hourly bars, one hour more goes over to days.
    if (FloorTo(*untilMs, kHourMs) - FloorTo(*sinceMs, kHourMs) >= kMostHours * kHourMs)
        bucketMs_ = kDayMs;
    firstBucketMs_ = FloorTo(*sinceMs, bucketMs_);
    // The bucket holding the upper bound is included: 08:50 to 10:05 floors to 8 and 10 and gives
    // 3 buckets. A range that ends before it starts gives none.
    const int64_t count = *untilMs < *sinceMs ? 0 : (FloorTo(*untilMs, bucketMs_) - firstBucketMs_) / bucketMs_ + 1;
    buckets_.resize(static_cast<std::size_t>(count));
}

// Finds the port's entry or adds one. The key holds the station in the upper 32 bits, so equal
// port names on two stations stay apart. portIndex_ keeps positions in ports_, so entries must
// never be reordered or removed; PortsInOrder sorts pointers instead.
LineFigures::PortFigures& LineFigures::PortOf(const Session& session)
{
    const uint64_t key = static_cast<uint64_t>(session.station) << 32 | session.port;
    const auto [found, added] = portIndex_.emplace(key, ports_.size());
    if (added) {
        ports_.emplace_back();
        ports_.back().station = session.station;
        ports_.back().port = session.port;
    }
    return ports_[found->second];
}

// Expects one call for each deciding session, in the order of the sessions, since the run of
// failures depends on it: failed, other, failed leaves 2, while failed, ok, failed leaves 1.
void LineFigures::CountUnit(const Session& session)
{
    totals_.Count(session.outcome);
    versions_[session.version].Count(session.outcome);
    PortFigures& port = PortOf(session);
    port.tally.Count(session.outcome);
    // Sessions of a port come in the order its store wrote them, so this is the port's newest
    // run of failures. Fixture health counts as the station does: a failed unit adds to the
    // run, an ok one ends it, and any other (the PC's side or the operator cut it) says
    // nothing of the fixture either way.
    if (session.outcome == Outcome::Failed)
        ++port.failedInARow;
    else if (session.outcome == Outcome::Ok)
        port.failedInARow = 0;
    // A unit without a start time, or one outside the range, is in the totals but in no bucket, so
    // the bars can add up to less than the totals.
    if (session.startMs != kNoTime && bucketMs_ > 0) {
        const int64_t bucket = (FloorTo(session.startMs, bucketMs_) - firstBucketMs_) / bucketMs_;
        if (bucket >= 0 && bucket < static_cast<int64_t>(buckets_.size()))
            buckets_[static_cast<std::size_t>(bucket)].Count(session.outcome);
    }
    if (session.outcome != Outcome::Ok) {
        // Every outcome but ok is grouped here, so the groups also hold units that the failed
        // count leaves out.
        FailureGroup& group = failures_[{session.shownResult, session.reason}];
        ++group.units;
        group.ports.insert(session.label != kNone ? static_cast<uint32_t>(session.label) : session.port);
    } else {
        okTimesMs_.push_back(session.TimeMs());
    }
    // The span must cover the same outcomes that UnitsPerHour rates, ok and failed; otherwise
    // units cut short would stretch the time and lower the rate.
    if (session.outcome != Outcome::Other)
        Widen(session);
}

// The span units per hour are counted over: from the first rated unit's start to the last one's end.
void LineFigures::Widen(const Session& session)
{
    if (session.startMs == kNoTime)
        return;
    const int64_t end = session.startMs + session.TimeMs();
    // kNoTime marks a span still empty and must not enter min or max. The end needs its own
    // maximum because sessions on several ports overlap, and the last to start need not be the
    // last to end.
    span_.firstStartMs = span_.firstStartMs == kNoTime ? session.startMs : std::min(span_.firstStartMs, session.startMs);
    span_.lastEndMs = span_.lastEndMs == kNoTime ? end : std::max(span_.lastEndMs, end);
}

// Tallies every session of a repeated unit, also those that do not decide it: a failed try
// followed by an ok one counts as one failed and one ok. Sessions without a unit are passed over.
void LineFigures::CountRepeats()
{
    const std::vector<Session>& all = sessions_.Sessions();
    const std::vector<UnitHistory>& units = sessions_.Units();
    for (const Session& session : all)
        if (session.unit != kNone && units[static_cast<std::size_t>(session.unit)].sessions > 1)
            repeats_[session.unit].Count(session.outcome);
}

nlohmann::json LineFigures::Stations() const
{
    std::vector<std::string> stations;
    for (uint32_t station : stations_)
        stations.push_back(names_.Name(station));
    std::sort(stations.begin(), stations.end(), NaturallyBefore);
    return stations;
}

nlohmann::json LineFigures::UnitsPerHour() const
{
    const int64_t rated = totals_.ok + totals_.failed;
    if (rated < kFewestRatedUnits || span_.firstStartMs == kNoTime)
        return nullptr;
    const int64_t spanMs = span_.lastEndMs - span_.firstStartMs;
    if (spanMs < kShortestRateSpanMs)
        return nullptr;
    // 7 rated units over 90 minutes are 7 * 3600000 / 5400000 = 4.67, given as 4.7.
    return RoundedTo(static_cast<double>(rated) * static_cast<double>(kHourMs) / static_cast<double>(spanMs), 1);
}

nlohmann::json LineFigures::MedianUnitMs() const
{
    if (okTimesMs_.empty())
        return nullptr;
    // A copy, because nth_element reorders what it works on and this method is const.
    std::vector<int64_t> times = okTimesMs_;
    const std::size_t middle = times.size() / 2;
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle), times.end());
    const int64_t upper = times[middle];
    if (times.size() % 2 == 1)
        return upper;
    // nth_element leaves nothing greater than the upper middle before it, so the largest of that
    // part is the lower middle. For 40, 10, 30, 20 the upper is 30, the lower 20 and the median
    // 25.
    const int64_t lower = *std::max_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle));
    return static_cast<int64_t>(std::llround((static_cast<double>(lower) + static_cast<double>(upper)) / 2.0));
}

nlohmann::json LineFigures::Totals() const
{
    nlohmann::json totals = nlohmann::json::object();
    totals["units"] = totals_.Units();
    totals_.WriteInto(totals);
    totals["units_per_hour"] = UnitsPerHour();
    totals["median_unit_ms"] = MedianUnitMs();
    // Attempts are the rows read, not units, so this can differ from the unit count above.
    totals["attempts"] = sessions_.Rows();
    return totals;
}

std::string LineFigures::PortShown(const PortFigures& port) const
{
    return names_.Name(port.label != kNone ? static_cast<uint32_t>(port.label) : port.port);
}

// The pointers lead into ports_ and hold as long as no port is added. Ports and CheckFixture share
// this order: station, then the shown name, then the port's own name, which separates two ports
// with the same label.
std::vector<const LineFigures::PortFigures*> LineFigures::PortsInOrder() const
{
    std::vector<const PortFigures*> order;
    for (const PortFigures& port : ports_)
        order.push_back(&port);
    std::sort(order.begin(), order.end(), [this](const PortFigures* a, const PortFigures* b) {
        const std::string& stationA = names_.Name(a->station);
        const std::string& stationB = names_.Name(b->station);
        if (stationA != stationB)
            return NaturallyBefore(stationA, stationB);
        const std::string shownA = PortShown(*a), shownB = PortShown(*b);
        if (shownA != shownB)
            return NaturallyBefore(shownA, shownB);
        return NaturallyBefore(names_.Name(a->port), names_.Name(b->port));
    });
    return order;
}

nlohmann::json LineFigures::Ports() const
{
    nlohmann::json ports = nlohmann::json::array();
    for (const PortFigures* port : PortsInOrder()) {
        nlohmann::json row = {{"station", names_.Name(port->station)},
                              {"port", names_.Name(port->port)},
                              {"label", port->label != kNone ? nlohmann::json(names_.Name(static_cast<uint32_t>(port->label)))
                                                             : nlohmann::json(nullptr)},
                              {"failed_in_a_row", port->failedInARow},
                              {"check_fixture", port->failedInARow >= kCheckFixtureFailures}};
        // The tally covers deciding sessions only, as does the run of failures.
        port->tally.WriteInto(row);
        ports.push_back(std::move(row));
    }
    return ports;
}

nlohmann::json LineFigures::Versions() const
{
    std::vector<std::pair<std::string, const OutcomeTally*>> order;
    for (const auto& [version, tally] : versions_)
        order.emplace_back(names_.Name(version), &tally);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return NaturallyBefore(a.first, b.first); });
    nlohmann::json versions = nlohmann::json::array();
    for (const auto& [version, tally] : order) {
        nlohmann::json row = {{"software_version", version}};
        tally->WriteInto(row);
        versions.push_back(std::move(row));
    }
    return versions;
}

nlohmann::json LineFigures::Hours() const
{
    const bool days = bucketMs_ == kDayMs;
    nlohmann::json hours = nlohmann::json::array();
    // Empty buckets get a row of zeros too, so the chart has no gaps.
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        const int64_t at = firstBucketMs_ + static_cast<int64_t>(i) * bucketMs_;
        nlohmann::json row = days ? nlohmann::json{{"day", ReportDayText(at)}} : nlohmann::json{{"hour", ReportHourText(at)}};
        row["ok"] = buckets_[i].ok;
        row["failed"] = buckets_[i].failed;
        row["other"] = buckets_[i].other;
        hours.push_back(std::move(row));
    }
    return hours;
}

nlohmann::json LineFigures::Failures() const
{
    struct Ranked {
        const std::string* result;
        const std::string* reason;  // null: none
        const FailureGroup* group;
    };
    // The pointers lead to the names and groups themselves, which stay unchanged while this runs;
    // a null reason becomes JSON null.
    std::vector<Ranked> ranked;
    for (const auto& [key, group] : failures_)
        ranked.push_back({&names_.Name(key.first),
                          key.second == kNone ? nullptr : &names_.Name(static_cast<uint32_t>(key.second)), &group});
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.group->units != b.group->units)
            return a.group->units > b.group->units;
        if (*a.result != *b.result)
            return *a.result < *b.result;
        // Groups without a reason come first among equals. Two such groups compare as false both
        // ways, which std::sort requires, and neither null is dereferenced.
        if (!a.reason || !b.reason)
            return !a.reason && b.reason;
        return *a.reason < *b.reason;
    });
    nlohmann::json failures = nlohmann::json::array();
    for (const Ranked& entry : ranked) {
        std::vector<std::string> ports;
        for (uint32_t port : entry.group->ports)
            ports.push_back(names_.Name(port));
        std::sort(ports.begin(), ports.end(), NaturallyBefore);
        failures.push_back({{"result", *entry.result},
                            {"reason", entry.reason ? nlohmann::json(*entry.reason) : nlohmann::json(nullptr)},
                            {"units", entry.group->units},
                            {"ports", ports}});
    }
    return failures;
}

// Uses the same threshold as check_fixture in Ports, so the two must change together to agree.
nlohmann::json LineFigures::CheckFixture() const
{
    nlohmann::json ports = nlohmann::json::array();
    for (const PortFigures* port : PortsInOrder())
        if (port->failedInARow >= kCheckFixtureFailures)
            ports.push_back({{"station", names_.Name(port->station)},
                             {"port", names_.Name(port->port)},
                             {"label", port->label != kNone ? nlohmann::json(names_.Name(static_cast<uint32_t>(port->label)))
                                                            : nlohmann::json(nullptr)},
                             {"failed_in_a_row", port->failedInARow}});
    return ports;
}

// Units with the most sessions come first, ties by unit name. CountRepeats counted one per
// session, so Units() of these tallies is the number of sessions.
nlohmann::json LineFigures::RepeatedUnits() const
{
    std::vector<std::pair<const std::string*, const OutcomeTally*>> order;
    for (const auto& [unit, tally] : repeats_)
        order.emplace_back(&sessions_.UnitName(unit), &tally);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.second->Units() != b.second->Units())
            return a.second->Units() > b.second->Units();
        return NaturallyBefore(*a.first, *b.first);
    });
    nlohmann::json units = nlohmann::json::array();
    for (const auto& [unit, tally] : order)
        units.push_back({{"unit", *unit},
                         {"sessions", tally->Units()},
                         {"ok", tally->ok},
                         {"failed", tally->failed},
                         {"other", tally->other}});
    return units;
}

}  // namespace KelmorToolSet
