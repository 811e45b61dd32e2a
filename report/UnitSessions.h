#pragma once
// Attempt rows grouped the way a line works: a session is one unit on one port, entry after
// entry, within one run of a program; a unit is its id (else its scanned code) and counts once
// however many sessions it took. Rows come oldest first, so a session only ever grows at its
// end and the newest session of a unit is the one that started last.
//
// Built for a million rows: names are numbered once (NameTable), a session is a few numbers,
// and a row that continues a session allocates nothing.
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "NameTable.h"
#include "ReportRow.h"

namespace KelmorToolSet {

enum class Outcome : uint8_t { Ok, Failed, Other };

constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();
constexpr int32_t kNone = -1;

struct Session {
    uint32_t station = 0, port = 0;  // numbers in Names()
    int32_t label = kNone;           // in Names(); of the session's newest row
    uint32_t version = 0;            // in Names(); of the session's first row
    uint32_t result = 0;             // in Names(); of the session's newest row
    int32_t reason = kNone;          // in Names(); the receiver's last line when it failed
    int32_t unit = kNone;            // in Units(); kNone: a unit of its own, with no id or code
    Outcome outcome = Outcome::Other;
    int64_t lastEntryIndex = 0;
    int64_t startMs = kNoTime;       // the first row's started_at
    int64_t endMs = kNoTime;         // the newest row's ended_at; kNoTime while it has none
    int64_t durationSumMs = 0;

    // From the first row's start to the newest row's end, else the rows' durations added up.
    int64_t TimeMs() const { return endMs != kNoTime && startMs != kNoTime ? endMs - startMs : durationSumMs; }
};

struct UnitHistory {
    uint32_t sessions = 0;
    uint32_t lastSession = 0;  // index in Sessions()
};

class UnitSessions {
public:
    void Add(const ReportRow& row);

    // In the order of their first rows.
    const std::vector<Session>& Sessions() const { return sessions_; }
    const std::vector<UnitHistory>& Units() const { return units_; }
    // The unit's id or code, for a unit number of a session.
    const std::string& UnitName(int32_t unit) const { return unitNames_.Name(static_cast<uint32_t>(unit)); }
    const NameTable& Names() const { return names_; }
    int64_t Rows() const { return rows_; }
    // Whether the session is the newest of its unit: the one that says what became of it.
    bool DecidesItsUnit(std::size_t session) const;

private:
    // One port in one run of a program: where a session goes on.
    struct RunPort {
        uint32_t station, port, processStart;
        int64_t pid;
        bool operator==(const RunPort& o) const
        {
            return station == o.station && port == o.port && processStart == o.processStart && pid == o.pid;
        }
    };
    struct RunPortHash {
        std::size_t operator()(const RunPort& k) const;
    };

    // The number of the name a field held in the row before: rows of one station, one run and
    // mostly one result follow each other, and comparing two short texts beats hashing one.
    struct RecentName {
        std::string name;
        uint32_t number = 0;
        bool known = false;
        uint32_t Of(NameTable& names, const std::string& text);
    };

    int32_t UnitOf(const ReportRow& row);
    bool Continues(const Session& session, const ReportRow& row) const;
    std::size_t Begin(const ReportRow& row, int32_t unit);
    void Extend(Session& session, const ReportRow& row);

    NameTable names_, unitNames_;
    RecentName station_, port_, processStart_, result_, label_;
    std::vector<Session> sessions_;
    std::vector<UnitHistory> units_;
    std::unordered_map<RunPort, std::size_t, RunPortHash> open_;
    int64_t rows_ = 0;
};

}  // namespace KelmorToolSet
