/*
 * Reads upgrade rows from the station's SQLite store or from the central table and judges them
 * against what the receivers reported. ReadStore and ReadCentral both yield StoreRow, so one Check
 * serves both sources. Check runs on the store first, with a null `store`. Its result is then
 * passed in for the central rows, because the sets `killedUnder` and `cut` are the sole record of
 * why a unit may lack an ok row there. Check does no I/O and keeps no state between calls.
 */
#include "soak/SoakChecks.h"

#include <chrono>
#include <set>
#include <sqlite3.h>
#include <stdexcept>

#include "central/PgConnection.h"

namespace soak {

namespace {

using namespace std::chrono_literals;
// Limits the examples, not the counters: with 25 lost units `lost` is 25 while at most ten texts
// are kept, shared by all kinds of finding in the order they are met.
constexpr std::size_t kExamples = 10;

void Example(CheckCounts& counts, const std::string& text)
{
    if (counts.examples.size() < kExamples)
        counts.examples.push_back(text);
}

// Whether a fault on `port`'s path overlapped the unit's time (with a little slack after its
// end for the station to read the last bytes).
bool CutByFault(const UnitOutcome& unit, const std::vector<FaultEvent>& faults, const std::vector<SoakPort>& ports)
{
    // Two spans overlap when each begins before the other ends. With the slack, a unit that ended
    // at second 8 is still cut by a pull that began at second 10, since 10 <= 11, but not by one
    // that began at second 12.
    for (const FaultEvent& fault : faults) {
        // A pulled adapter touches just its own port, while a ser2net restart touches each port
        // behind it. Other fault kinds do not excuse a missing row here; station kills are judged
        // by pid in Check.
        const bool onPath = (fault.kind == "pull_adapter" && fault.port == unit.port) ||
                            (fault.kind == "restart_ser2net" && ports[static_cast<std::size_t>(unit.port)].viaSer2net);
        if (onPath && fault.began <= unit.ended + 3s && fault.ended >= unit.began)
            return true;
    }
    return false;
}

}  // namespace

std::vector<StoreRow> ReadStore(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close. SQLite usually
        // hands back a handle even when opening fails, and that one must be closed too.
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(path + ": " + why);
    }
    // Another connection may hold a lock on the store; SQLite then retries for up to 30 seconds
    // before a call fails as busy.
    sqlite3_busy_timeout(db, 30000);
    sqlite3_stmt* statement = nullptr;
    std::vector<StoreRow> rows;
    if (sqlite3_prepare_v2(db, "SELECT unit_id, result, pid, forwarded_at IS NOT NULL FROM upgrades", -1,
                           &statement, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(path + ": " + why);
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        StoreRow row;
        // A NULL column gives a null pointer, which must not be assigned to a std::string; the
        // field then stays empty.
        if (const unsigned char* unit = sqlite3_column_text(statement, 0))
            row.unitId = reinterpret_cast<const char*>(unit);
        if (const unsigned char* result = sqlite3_column_text(statement, 1))
            row.result = reinterpret_cast<const char*>(result);
        row.pid = sqlite3_column_int64(statement, 2);
        row.forwarded = sqlite3_column_int(statement, 3) != 0;
        rows.push_back(row);
    }
    // Taken before finalize and close, which may change or free the message. The loop's last
    // `step` is tested after both, so the handle is released on the failure path as well.
    const std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (step != SQLITE_DONE)
        throw std::runtime_error(path + ": " + why);
    return rows;
}

std::vector<StoreRow> ReadCentral(const std::string& url)
{
    // One deadline covers connecting and querying together, so a slow connection leaves less of
    // the 60 seconds for the SELECT.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    KelmorToolSet::PgConnection connection(url, deadline);
    const KelmorToolSet::PgResult result =
        connection.Execute("SELECT coalesce(unit_id, ''), result FROM upgrades", deadline);
    if (!result.Succeeded())
        throw std::runtime_error("the central table cannot be read: " + result.ErrorText());
    std::vector<StoreRow> rows;
    for (int i = 0; i < result.Rows(); ++i) {
        StoreRow row;
        row.unitId = result.Text(i, 0);
        row.result = result.Text(i, 1);
        // A row found in the central table has arrived by definition. Its pid stays 0, as the
        // query does not fetch one.
        row.forwarded = true;
        rows.push_back(row);
    }
    return rows;
}

CheckCounts Check(const std::vector<StoreRow>& rows, const CheckCounts* store, const std::vector<UnitOutcome>& units,
                  const std::vector<StationRun>& runs, const std::vector<FaultEvent>& faults,
                  const std::vector<SoakPort>& ports)
{
    CheckCounts counts;
    const bool local = store == nullptr;
    // Pids of the runs that ended by the soak's kill; these decide whether an interrupted or
    // canceled row is explained.
    std::set<long long> killedRuns;
    for (const StationRun& run : runs)
        if (run.killedBy != 0)
            killedRuns.insert(run.pid);
    std::map<std::string, std::vector<const StoreRow*>> byUnit;
    for (const StoreRow& row : rows) {
        // Holds pointers into `rows`, which is neither changed nor copied while Check runs.
        byUnit[row.unitId].push_back(&row);
        if (row.result == "ok")
            ++counts.okRows;
        if (local && row.result == "interrupted" && !killedRuns.count(row.pid)) {
            ++counts.unexplainedInterrupted;
            Example(counts, "interrupted row of unit '" + row.unitId + "' from pid " + std::to_string(row.pid) +
                                ", a run the soak did not kill");
        }
        // A row still `running` is not finished, so its missing forward time is not counted.
        if (local && row.result != "running" && !row.forwarded)
            ++counts.unsent;
    }
    std::set<std::string> verified;
    for (const UnitOutcome& unit : units) {
        if (unit.end != UnitEnd::Verified)
            continue;
        verified.insert(unit.unitId);
        ++counts.unitsVerified;
        int ok = 0;
        bool killedUnder = false;
        for (const StoreRow* row : byUnit[unit.unitId]) {
            if (row->result == "ok")
                ++ok;
            if ((row->result == "interrupted" || row->result == "canceled") && killedRuns.count(row->pid))
                killedUnder = true;
        }
        // A central row carries no pid: a run killed under the unit shows only in the store.
        const bool cut = local ? CutByFault(unit, faults, ports) : store->cut.count(unit.unitId) > 0;
        // Replaces what the loop found. The store's sets hold just units without an ok row there,
        // so a unit with one ok row in the store and none in the central table falls through to
        // `lost`.
        if (!local)
            killedUnder = store->killedUnder.count(unit.unitId) > 0;
        if (ok == 1)
            continue;
        // Order matters: two ok rows count as doubled even if a kill or fault hit the unit, and a
        // kill outranks a cut, so each unit lands in one counter.
        if (ok > 1) {
            ++counts.doubled;
            Example(counts, "unit " + unit.unitId + " has " + std::to_string(ok) + " ok rows");
        } else if (killedUnder) {
            ++counts.interruptedByKill;
            counts.killedUnder.insert(unit.unitId);
        } else if (cut) {
            ++counts.cutByFault;
            counts.cut.insert(unit.unitId);
        } else {
            ++counts.lost;
            std::string seen;
            for (const StoreRow* row : byUnit[unit.unitId])
                seen += (seen.empty() ? "" : ", ") + row->result;
            Example(counts, "unit " + unit.unitId + " was verified by its receiver but has no ok row (rows: " +
                                (seen.empty() ? std::string("none") : seen) + ")");
        }
    }
    // Runs after the loop above because `verified` must be complete. This counts rows, so two ok
    // rows for one unverified unit add two.
    for (const StoreRow& row : rows)
        if (row.result == "ok" && !verified.count(row.unitId)) {
            ++counts.unexpectedOk;
            Example(counts, "an ok row names unit '" + row.unitId + "', which no receiver verified");
        }
    return counts;
}

}  // namespace soak
