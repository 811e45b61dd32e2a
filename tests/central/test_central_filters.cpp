// Every filter written once, as conditions beside their values, asked of a real SQLite store
// and of a real PostgreSQL table holding the same rows: both select the rows the filter names.
#include <set>
#include <utility>

#include "CentralTestSupport.h"
#include "central/CentralRecords.h"
#include "central/Forwarder.h"
#include "records/RecordStore.h"
#include "records/SqliteDatabase.h"

using namespace KelmorToolSet;

namespace {

using Keys = std::set<std::pair<std::string, int64_t>>;  // (station, id)

// Rows that each filter below tells apart: two stations, two ports, units by id and by code,
// two software versions, a file hash written in capitals, a job, four times.
std::string StoreForFilters(const TempDir& dir)
{
    const std::string path = NewStore(dir, "line-1");
    SqliteDatabase store(path, 5000);
    // Stored in small letters while the job filter asks in capitals. The file hash goes the other
    // way, capitals in rows 2 and 4 asked for in small letters, so a comparison that minds case
    // fails from either side.
    const std::string jobSha = std::string(64, 'e');
    struct Row {
        int64_t id;
        const char* station;
        const char* startedAt;
        const char* port;
        const char* result;
        const char* unitId;
        const char* scannedCode;
        const char* version;
        bool capitalHash;
        bool job;
    } rows[] = {
        {1, "line-1", "2026-12-15T07:00:00.000Z", "/dev/ttyUSB0", "ok", "4711", nullptr, "V1", false, false},
        {2, "line-1", "2026-12-15T09:30:00.000Z", "/dev/ttyUSB1", "failed", nullptr, "4711", "V1", true, false},
        {3, "line-2", "2026-12-16T07:00:00.000Z", "/dev/ttyUSB0", "timeout", "4712", nullptr, "V2", false, true},
        {4, "line-2", "2026-12-17T23:59:59.999Z", "/dev/ttyUSB1", "ok", nullptr, nullptr, "V2", true, true},
    };
    for (const Row& r : rows) {
        Record record = FinishedRecord(r.id, r.station, r.startedAt, r.port, r.result);
        // A null pointer must not reach the std::string assignment, so null leaves the field as
        // FinishedRecord made it. "4711" is a unit id in row 1 and a scanned code in row 2, which
        // makes the unit filter look at both.
        if (r.unitId)
            record.unitId = r.unitId;
        if (r.scannedCode)
            record.scannedCode = r.scannedCode;
        record.softwareVersion = r.version;
        record.fileSha256 = std::string(64, r.capitalHash ? 'C' : 'c');
        if (r.job) {
            record.jobName = "line-a";
            record.jobSha256 = jobSha;
        }
        AddRecord(store, record);
    }
    return path;
}

// The text must be one that ParseIsoTime accepts, as the result is dereferenced without a check.
// Start serves for `until` as well, because the texts used here carry a time of day.
RecordClock::time_point At(const char* text)
{
    return *ParseIsoTime(text, TimeBound::Start);
}

// A set drops order and repeats, so the comparison is about which rows were selected, not how they
// were sorted.
template <typename Rows>
Keys KeysOf(const Rows& rows)
{
    Keys keys;
    for (const Record& row : rows)
        keys.insert({row.station, row.id});
    return keys;
}

}  // namespace

TEST_F(CentralTest, EveryFilterSelectsTheSameRowsFromTheStoreAndTheCentralTable)
{
    TempDir dir;
    const std::string path = StoreForFilters(dir);
    {
        // The forwarder fills the central table from the same store, which is what makes one
        // expected set valid for both. The wait reads the store's own count of unsent rows, and
        // the block ends the forwarder before the queries start.
        Forwarder forwarder(path, url);
        ASSERT_TRUE(Eventually([&] { return WaitingRows(path) == 0; }, 120)) << forwarder.Status().problem;
        forwarder.Stop(std::chrono::seconds(5));
    }
    RecordStoreOptions options;
    // The store's own station does not narrow a query: the case with no conditions still expects
    // line-2's rows.
    options.station = "line-1";
    RecordStore store(path, options);
    CentralRecords central{CentralAddress(readerUrl)};

    // Starts from a default filter, so a case restricts by nothing but the fields its lambda sets.
    const auto filter = [](auto set) {
        RecordFilter f;
        set(f);
        return f;
    };
    // Both time bounds are inclusive or exact to the millisecond: row 2 starts at the very `since`
    // of 09:30:00.000 and is expected, while row 4 at 23:59:59.999 falls outside an `until` of
    // 23:59:59.998.
    const struct {
        const char* name;
        RecordFilter filter;
        Keys rows;
    } cases[] = {
        {"nothing", {}, {{"line-1", 1}, {"line-1", 2}, {"line-2", 3}, {"line-2", 4}}},
        {"since", filter([](RecordFilter& f) { f.since = At("2026-12-15T09:30:00Z"); }),
         {{"line-1", 2}, {"line-2", 3}, {"line-2", 4}}},
        {"until, to the millisecond", filter([](RecordFilter& f) { f.until = At("2026-12-17T23:59:59.998Z"); }),
         {{"line-1", 1}, {"line-1", 2}, {"line-2", 3}}},
        {"ports and stations", filter([](RecordFilter& f) {
             // Values within a list are alternatives, and different fields must all hold: ttyUSB1
             // matches rows 2 and 4, ttyUSB9 none, and line-2 then leaves row 4.
             f.ports = {"/dev/ttyUSB1", "/dev/ttyUSB9"};
             f.stations = {"line-2"};
         }),
         {{"line-2", 4}}},
        {"result", filter([](RecordFilter& f) { f.result = AttemptResult::Timeout; }), {{"line-2", 3}}},
        {"unit by id or code", filter([](RecordFilter& f) { f.unit = "4711"; }), {{"line-1", 1}, {"line-1", 2}}},
        {"software version", filter([](RecordFilter& f) { f.softwareVersion = "V2"; }), {{"line-2", 3}, {"line-2", 4}}},
        {"file hash, any case", filter([](RecordFilter& f) { f.fileSha256 = std::string(64, 'c'); }),
         {{"line-1", 1}, {"line-1", 2}, {"line-2", 3}, {"line-2", 4}}},
        {"job hash, any case", filter([](RecordFilter& f) { f.jobSha256 = std::string(64, 'E'); }),
         {{"line-2", 3}, {"line-2", 4}}},
        {"id", filter([](RecordFilter& f) { f.id = 3; }), {{"line-2", 3}}},
        {"every field at once", filter([](RecordFilter& f) {
             // Row 2 meets all the conditions set here; its unit matches through the scanned code.
             f.since = At("2026-12-15T00:00:00Z");
             f.until = At("2026-12-16T00:00:00Z");
             f.ports = {"/dev/ttyUSB1"};
             f.stations = {"line-1", "line-2"};
             f.result = AttemptResult::Failed;
             f.unit = "4711";
             f.softwareVersion = "V1";
             f.fileSha256 = std::string(64, 'c');
             f.id = 2;
         }),
         {{"line-1", 2}}},
        {"a value in no row", filter([](RecordFilter& f) { f.unit = "4711'; --"; }), {}},
    };
    for (const auto& c : cases) {
        // The last case shows that values are not read as SQL: pasted into the statement, its
        // quote would end the text at 4711 and select rows 1 and 2 instead of none.
        EXPECT_EQ(KeysOf(store.Query(c.filter)), c.rows) << c.name << ", local";
        EXPECT_EQ(KeysOf(central.Query(c.filter)), c.rows) << c.name << ", central";
        EXPECT_EQ(store.Count(c.filter), static_cast<int64_t>(c.rows.size())) << c.name;
    }
}
