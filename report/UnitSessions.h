#pragma once
// Attempt rows grouped the way a line works: a session is one unit on one port, entry after
// entry of one file, within one run of a program; a unit is its id (else its scanned code) and
// counts once however many sessions it took. Rows come as their stores hold them (ReportRow.h),
// so a session only ever grows at its end. The newest session of a unit is the one its store
// wrote last; between stores, which only their clocks can tell apart, the one that started last.
//
// Built for a million rows: names are numbered once (NameTable), a session is a few numbers,
// and a row that continues a session allocates nothing.
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "NameTable.h"
#include "ReportRow.h"
#include "records/AttemptResult.h"

namespace KelmorToolSet {

// What became of a unit, by the one rule the station and the summary count by (OutcomeOf).
using Outcome = UnitOutcome;

constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();
constexpr int32_t kNone = -1;

struct Session {
    uint32_t station = 0, port = 0;  // numbers in Names()
    uint32_t store = 0;              // in Names(); which store holds the session's rows
    uint32_t file = 0;               // in Names(); the SHA-256 of the file its entries came from
    int32_t label = kNone;           // in Names(); of the session's newest row
    // In Names(); the unit's software as its package names it (Settle): the software version of
    // the file's last entry (its application, not entry 0's loader), from this session's row
    // for it, else from any row read of the same file's last entry; else `softwareFallback`.
    uint32_t version = 0;
    uint32_t newestVersion = 0;      // in Names(); the newest row's software_version
    uint32_t softwareFallback = 0;   // in Names(); "job NAME" when made under a job, else "file NAME"
    uint32_t result = 0;             // in Names(); of the session's newest row
    uint32_t shownResult = 0;        // in Names(); the unit's: "incomplete" for a package left part way (Settle)
    int32_t reason = kNone;          // in Names(); the receiver's last line when it failed
    int32_t unit = kNone;            // in Units(); kNone: a unit of its own, with no id or code
    Outcome rowOutcome = Outcome::Other;  // of the newest row's result alone
    // The unit's: ok only when the newest row is ok and is the file's last entry. Set by Settle.
    Outcome outcome = Outcome::Other;
    int64_t lastEntryIndex = 0;
    int64_t entryCount = 0;          // of the newest row; 0 when the row does not say
    int64_t startMs = kNoTime;       // the first row's started_at
    int64_t endMs = kNoTime;         // the newest row's ended_at; kNoTime while it has none
    int64_t durationSumMs = 0;

    // From the first row's start to the newest row's end, else the rows' durations added up.
    // A span shorter than its rows' own durations only comes of a wall clock stepped back
    // between the rows: then the durations stand. Never negative.
    int64_t TimeMs() const
    {
        const bool spanKnown = endMs != kNoTime && startMs != kNoTime && endMs - startMs >= durationSumMs;
        return spanKnown ? endMs - startMs : durationSumMs;
    }
};

struct UnitHistory {
    uint32_t sessions = 0;
    uint32_t lastSession = 0;  // index in Sessions()
};

class UnitSessions {
public:
    void Add(const ReportRow& row);
    // Decides each session's outcome and software once the rows are in: whether an ok row was
    // its file's last entry, and what that entry's software is, may be known only from rows
    // read after it. Call before reading outcomes; may be called again after more rows.
    void Settle();

    // In the order their first rows came in.
    const std::vector<Session>& Sessions() const { return sessions_; }
    const std::vector<UnitHistory>& Units() const { return units_; }
    // The unit's id or code, for a unit number of a session.
    const std::string& UnitName(int32_t unit) const { return unitNames_.Name(static_cast<uint32_t>(unit)); }
    const NameTable& Names() const { return names_; }
    int64_t Rows() const { return rows_; }
    // Whether the session is the newest of its unit: the one that says what became of it.
    bool DecidesItsUnit(std::size_t session) const;

private:
    // One port in one run of a program (of one store): where a session goes on.
    struct RunPort {
        uint32_t station, port, processStart, store;
        int64_t pid;
        bool operator==(const RunPort& o) const
        {
            return station == o.station && port == o.port && processStart == o.processStart && store == o.store &&
                   pid == o.pid;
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
    bool Continues(const Session& session, const ReportRow& row, uint32_t file) const;
    std::size_t Begin(const ReportRow& row, int32_t unit, uint32_t store, uint32_t file);
    void Extend(Session& session, const ReportRow& row);
    bool NewerThan(const Session& candidate, const Session& held) const;
    Outcome OutcomeOfResult(uint32_t number, const std::string& result);
    bool EndsItsFile(const Session& session) const;
    void NameSoftware();

    NameTable names_, unitNames_;
    RecentName station_, port_, processStart_, store_, file_, result_, label_, version_;
    std::vector<Session> sessions_;
    // The highest entry_index met for each file (by its number in names_; -1: none): for rows
    // that do not say how many entries their file had, the best evidence at hand is that it
    // had at least one more than the highest entry any row read took.
    std::vector<int64_t> highestEntry_;
    std::vector<std::optional<Outcome>> outcomeOfResult_;  // by the result word's number in names_
    std::vector<UnitHistory> units_;
    std::unordered_map<RunPort, std::size_t, RunPortHash> open_;
    int64_t rows_ = 0;
};

}  // namespace KelmorToolSet
