#include "LeftBetweenEntries.h"

#include <map>
#include <optional>
#include <utility>

#include "IsoTime.h"
#include "SystemIdentity.h"

namespace KelmorToolSet {

namespace {

// A dead program's last rows on a port are the port's newest by id, but the store finds rows
// of a port by their started_at (its index). A wall clock stepped back puts the newest rows
// before older ones by that measure: rows this far behind the port's latest start are read
// too, so a step of up to this much hides nothing.
constexpr auto kClockStepTolerance = std::chrono::hours(3);

// Each the next port name after ?1, one index step each: the ports without reading the rows.
const char* const kNextPortSql = "SELECT min(port) FROM upgrades WHERE port > ?1";
const char* const kLatestStartSql = "SELECT max(started_at) FROM upgrades WHERE port = ?1";
const char* const kRecentRowsSql =
    "SELECT id, pid, process_start, result, entry_index, entry_count FROM upgrades "
    "WHERE port = ?1 AND started_at >= ?2 AND station = ?3";

// The row the dead program would have written for the entry that followed: from when it was
// offered (the ok row's end) to no end, nothing sent. What only that entry's header could say
// (its package id, software version and data type) is not known: -1 and empty. The unit, its
// slot, file and job are the ok row's. Not written when a row for that entry from that program
// is there already (another program opening the store at the same moment wrote it).
const char* const kEntryNeverTakenSql =
    "INSERT INTO upgrades (started_at, station, program, version, port, file_path, file_sha256, entry_index, "
    "entry_id, software_version, data_type_name, result, bytes_sent, invalid_frames, receiver_text, pid, "
    "process_start, port_label, unit_id, scanned_code, job_name, job_sha256, entry_count) "
    "SELECT coalesce(ended_at, started_at), station, program, version, port, file_path, file_sha256, "
    "entry_index + 1, -1, '', '', 'interrupted', 0, 0, '', pid, process_start, port_label, unit_id, scanned_code, "
    "job_name, job_sha256, entry_count FROM upgrades AS ok WHERE id = ?1 AND result = 'ok' AND NOT EXISTS "
    "(SELECT 1 FROM upgrades AS next WHERE next.port = ok.port AND next.started_at = coalesce(ok.ended_at, ok.started_at) "
    "AND next.pid = ok.pid AND next.process_start = ok.process_start AND next.entry_index = ok.entry_index + 1)";

struct NewestRow {
    int64_t id = 0;
    bool okBeforeLastEntry = false;
};

std::vector<std::string> Ports(SqliteDatabase& db)
{
    std::vector<std::string> ports;
    SqliteStatement next = db.Prepare(kNextPortSql);
    for (std::string after;;) {
        next.Bind(1, after);
        const std::optional<std::string> port = next.Step() ? next.OptionalText(0) : std::nullopt;
        next.Reset();
        if (!port)
            return ports;
        ports.push_back(*port);
        after = *port;
    }
}

std::optional<std::string> EarliestStartToRead(SqliteDatabase& db, const std::string& port)
{
    SqliteStatement latest = db.Prepare(kLatestStartSql);
    latest.Bind(1, port);
    const std::optional<std::string> text = latest.Step() ? latest.OptionalText(0) : std::nullopt;
    const std::optional<RecordClock::time_point> at = text ? ParseIsoTime(*text, TimeBound::Start) : std::nullopt;
    if (!at)
        return std::nullopt;
    return FormatIsoTime(*at - kClockStepTolerance);
}

// The newest row of each program on the port, among its recent rows.
std::map<std::pair<int64_t, std::string>, NewestRow> NewestRowOfEachProgram(SqliteDatabase& db, const std::string& port,
                                                                            const std::string& since,
                                                                            const std::string& station)
{
    std::map<std::pair<int64_t, std::string>, NewestRow> newest;
    SqliteStatement recent = db.Prepare(kRecentRowsSql);
    recent.Bind(1, port);
    recent.Bind(2, since);
    recent.Bind(3, station);
    while (recent.Step()) {
        NewestRow& row = newest[{recent.Int(1), recent.Text(2)}];
        const int64_t id = recent.Int(0);
        if (id < row.id)
            continue;
        const std::optional<int64_t> entryCount = recent.OptionalInt(5);
        row.id = id;
        row.okBeforeLastEntry = recent.Text(3) == "ok" && entryCount && recent.Int(4) + 1 < *entryCount;
    }
    return newest;
}

}  // namespace

std::vector<UnitLeftBetweenEntries> FindUnitsLeftBetweenEntries(SqliteDatabase& db, const std::string& station)
{
    std::vector<UnitLeftBetweenEntries> units;
    for (const std::string& port : Ports(db)) {
        const std::optional<std::string> since = EarliestStartToRead(db, port);
        if (!since)
            continue;
        for (const auto& [program, row] : NewestRowOfEachProgram(db, port, *since, station))
            if (row.okBeforeLastEntry && !ProcessStillRuns({program.first, program.second}))
                units.push_back({row.id, port});
    }
    return units;
}

int RecordEntriesNeverTaken(SqliteDatabase& db, const std::vector<UnitLeftBetweenEntries>& units)
{
    int written = 0;
    SqliteStatement insert = db.Prepare(kEntryNeverTakenSql);
    for (const UnitLeftBetweenEntries& unit : units) {
        insert.Bind(1, unit.okRow);
        insert.Step();
        written += db.Changes();
        insert.Reset();
    }
    return written;
}

const std::vector<std::string>& LeftBetweenEntriesSql()
{
    static const std::vector<std::string> sql = {kNextPortSql, kLatestStartSql, kRecentRowsSql, kEntryNeverTakenSql};
    return sql;
}

}  // namespace KelmorToolSet
