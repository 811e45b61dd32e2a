#pragma once
// The line report's figures over the units of a set of sessions: one walk over the sessions in
// the order they began counts every unit once, by its newest session, into the totals and
// the tables the report's document shows. Each section comes out as the document's JSON.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "OutcomeTally.h"
#include "UnitSessions.h"

namespace KelmorToolSet {

// A port's run of failures that calls for a look at its fixture (the station's own default).
constexpr int64_t kCheckFixtureFailures = 3;

class LineFigures {
public:
    // `sinceMs` and `untilMs` bound the hours; without them the sessions' own first and last.
    LineFigures(const UnitSessions& sessions, std::optional<int64_t> sinceMs, std::optional<int64_t> untilMs);

    nlohmann::json Stations() const;
    nlohmann::json Totals() const;
    nlohmann::json Ports() const;
    nlohmann::json Versions() const;
    nlohmann::json Hours() const;
    nlohmann::json Failures() const;
    nlohmann::json CheckFixture() const;
    nlohmann::json RepeatedUnits() const;

private:
    struct PortFigures {
        uint32_t station = 0, port = 0;
        int32_t label = kNone;
        OutcomeTally tally;
        int64_t failedInARow = 0;
    };
    struct FailureGroup {
        int64_t units = 0;
        std::set<uint32_t> ports;  // names: the label, else the port
    };
    struct Span {
        int64_t firstStartMs = kNoTime, lastEndMs = kNoTime;
    };

    void SetUpBuckets(std::optional<int64_t> sinceMs, std::optional<int64_t> untilMs);
    PortFigures& PortOf(const Session& session);
    void CountUnit(const Session& session);
    void CountRepeats();
    void Widen(const Session& session);
    std::vector<const PortFigures*> PortsInOrder() const;
    std::string PortShown(const PortFigures& port) const;
    nlohmann::json UnitsPerHour() const;
    nlohmann::json MedianUnitMs() const;

    const UnitSessions& sessions_;
    const NameTable& names_;
    OutcomeTally totals_;
    std::vector<PortFigures> ports_;
    std::unordered_map<uint64_t, std::size_t> portIndex_;  // station << 32 | port
    std::unordered_map<uint32_t, OutcomeTally> versions_;
    std::set<uint32_t> stations_;
    int64_t bucketMs_ = 0, firstBucketMs_ = 0;
    std::vector<OutcomeTally> buckets_;
    std::map<std::pair<uint32_t, int32_t>, FailureGroup> failures_;  // (result, reason)
    std::vector<int64_t> okTimesMs_;
    Span span_;
    std::unordered_map<int32_t, OutcomeTally> repeats_;  // unit → its sessions' outcomes
};

}  // namespace KelmorToolSet
