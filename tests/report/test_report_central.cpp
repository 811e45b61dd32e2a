// The line report over the central table: the rows a store forwarded give the same figures
// as the store itself, upgradectl report asks the central table for them, and an address
// with a password never shows it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "central/CentralError.h"
#include "central/CentralRecords.h"
#include "central/CentralTestSupport.h"
#include "central/Forwarder.h"
#include "records/SqliteDatabase.h"
#include "report/ReportDocument.h"
#include "report/ReportSources.h"
#include "support/RunProcess.h"

using namespace KelmorToolSet;

namespace {

const char* const kSince = "2026-12-17T00:00:00.000Z";
const char* const kUntil = "2026-12-17T23:59:59.999Z";

// One stored attempt, with what the report reads of it.
struct KnownRow {
    const char* station;
    const char* port;
    const char* label;  // nullptr: the port has none
    const char* startedAt;
    const char* result;
    const char* unitId;
    const char* scannedCode;
    int64_t entryIndex;
    const char* softwareVersion;
    const char* receiverText;
};

// Two stations (a store moved to another bench keeps its rows), a package unit of two
// entries, a unit that failed and was retried on another slot, a slot failing three units
// in a row, results other than ok and failed, rows started in the same millisecond, and
// rows outside the day the report covers.
const std::vector<KnownRow>& KnownRows()
{
    static const std::vector<KnownRow> rows = {
        {"line-4", "/dev/ttyUSB0", "slot 1", "2026-12-16T23:59:59.999Z", "ok", "EARLY001", nullptr, 0, "SW0203", ""},
        {"line-4", "/dev/ttyUSB0", "slot 1", "2026-12-17T08:00:01.000Z", "ok", "AB12CD34", nullptr, 0, "SW0203", "Upgrade OK!\r\n"},
        {"line-4", "/dev/ttyUSB0", "slot 1", "2026-12-17T08:01:10.500Z", "ok", "AB12CD34", nullptr, 1, "SW0204", "Upgrade OK!\r\n"},
        {"line-4", "/dev/ttyUSB1", "slot 2", "2026-12-17T08:01:10.500Z", "failed", "RETRY001", nullptr, 0, "SW0203",
         "boot 1.2\r\nerase ok\r\n  Flash write error \t\r\n\r\n"},
        {"line-4", "/dev/ttyUSB3", nullptr, "2026-12-17T08:03:00.000Z", "ok", "RETRY001", nullptr, 0, "SW0203", "Upgrade OK!\n"},
        {"line-4", "/dev/ttyUSB3", nullptr, "2026-12-17T09:15:00.250Z", "failed", nullptr, "SCAN-0042", 0, "SW0301",
         "erase ok\nVerify failed: block 12\n"},
        {"line-4", "/dev/ttyUSB1", "slot 2", "2026-12-17T09:20:00.000Z", "port-lost", nullptr, nullptr, 0, "SW0203", "boot"},
        {"line-4", "/dev/ttyUSB1", "slot 2", "2026-12-17T10:05:00.000Z", "ok", nullptr, "SCAN-0043", 0, "SW0203", ""},
        {"line-4", "/dev/ttyUSB0", "slot 1", "2026-12-17T10:06:00.000Z", "timeout", "FF00AA11", nullptr, 0, "SW0301", ""},
        {"line-4", "/dev/ttyUSB0", "slot 1", "2026-12-17T10:07:30.000Z", "interrupted", nullptr, nullptr, 0, "SW0301", ""},
        {"bench-2", "/dev/ttyUSB0", "slot 1", "2026-12-17T11:00:00.000Z", "failed", "B2000001", nullptr, 0, "SW0301",
         "Flash write error\r\n"},
        {"bench-2", "/dev/ttyUSB0", "slot 1", "2026-12-17T11:02:00.000Z", "failed", "B2000002", nullptr, 0, "SW0301",
         "Flash write error\r\n"},
        {"bench-2", "/dev/ttyUSB0", "slot 1", "2026-12-17T11:04:00.000Z", "failed", "B2000003", nullptr, 0, "SW0301",
         "no answer\r\n"},
        {"bench-2", "/dev/ttyUSB1", "slot 2", "2026-12-17T11:04:00.000Z", "ok", "B2000004", nullptr, 0, "SW0301", ""},
        {"bench-2", "/dev/ttyUSB1", "slot 2", "2026-12-17T23:59:59.999Z", "ok", "B2000005", nullptr, 0, "SW0204", ""},
        {"bench-2", "/dev/ttyUSB1", "slot 2", "2026-12-18T00:00:00.000Z", "ok", "LATE0001", nullptr, 0, "SW0204", ""},
    };
    return rows;
}

Record AsRecord(int64_t id, const KnownRow& known)
{
    Record record = FinishedRecord(id, known.station, known.startedAt, known.port, known.result);
    record.portLabel = known.label ? std::optional<std::string>(known.label) : std::nullopt;
    record.unitId = known.unitId ? std::optional<std::string>(known.unitId) : std::nullopt;
    record.scannedCode = known.scannedCode ? std::optional<std::string>(known.scannedCode) : std::nullopt;
    record.entryIndex = known.entryIndex;
    record.entryId = known.entryIndex;
    record.filePath = "/srv/line4.pck";
    record.softwareVersion = known.softwareVersion;
    record.receiverText = known.receiverText;
    record.durationMs = 40000 + id * 1000;
    // An interrupted attempt never learnt when it ended.
    if (record.result == "interrupted") {
        record.endedAt.reset();
        record.durationMs.reset();
    }
    return record;
}

// The store's ids are not in time order, as after a wall clock stepped back: both readers
// follow the ids, the order the store wrote its rows in.
std::string KnownStore(const TempDir& dir)
{
    const std::string path = NewStore(dir, "line-4");
    SqliteDatabase store(path, 5000);
    const std::vector<KnownRow>& rows = KnownRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        AddRecord(store, AsRecord(static_cast<int64_t>(i % 2 ? i + 1 : i + 100), rows[i]));
    return path;
}

void ForwardAll(const std::string& store, const std::string& url)
{
    Forwarder forwarder(store, url);
    ASSERT_TRUE(Eventually([&] { return WaitingRows(store) == 0; }, 120)) << forwarder.Status().problem;
    EXPECT_EQ(forwarder.Stop(std::chrono::seconds(5)).problem, "");
}

RecordFilter DayFilter()
{
    RecordFilter filter;
    filter.since = ParseIsoTime(kSince, TimeBound::Start);
    filter.until = ParseIsoTime(kUntil, TimeBound::End);
    return filter;
}

using RowReader = void (*)(const std::string&, const RecordFilter&, const ReportRowSink&);

nlohmann::json WithoutSource(nlohmann::json document)
{
    document.erase("source");
    document.erase("generated_at");
    return document;
}

// The document without what tells one reading from another.
nlohmann::json Figures(RowReader reader, const std::string& where, const RecordFilter& filter)
{
    ReportBuilder builder({filter, "either", "somewhere"});
    reader(where, filter, [&](const ReportRow& row) { builder.Add(row); });
    return WithoutSource(builder.Document());
}

// The same read as upgradectl report reads: in time order first, again in store order when
// that is not the store's. `restarts` counts how often it began again.
nlohmann::json FiguresAsTheReportReads(const std::string& url, const RecordFilter& filter, int& restarts)
{
    ReportBuilder builder({filter, "either", "somewhere"});
    ReadCentralReportRows(
        url, filter, [&](const ReportRow& row) { builder.Add(row); },
        [&] {
            ++restarts;
            builder.Restart();
        });
    return WithoutSource(builder.Document());
}

std::vector<std::string> Stations(const nlohmann::json& document)
{
    return document.at("stations").get<std::vector<std::string>>();
}

// A throwaway cluster with a fresh database for each test, as the central tests have it.
class CentralReportTest : public CentralTest {
};

}  // namespace

TEST_F(CentralReportTest, CentralFiguresEqualTheStoresOwnForEveryFilter)
{
    TempDir dir;
    const std::string store = KnownStore(dir);
    ForwardAll(store, url);

    struct Case {
        const char* name;
        void (*narrow)(RecordFilter&);
    };
    const Case cases[] = {
        {"the whole day", [](RecordFilter&) {}},
        {"one station", [](RecordFilter& f) { f.stations = {"bench-2"}; }},
        {"two ports", [](RecordFilter& f) { f.ports = {"/dev/ttyUSB1", "/dev/ttyUSB3"}; }},
        {"failures", [](RecordFilter& f) { f.result = AttemptResult::Failed; }},
        {"one unit by its id", [](RecordFilter& f) { f.unit = "RETRY001"; }},
        {"one unit by its code", [](RecordFilter& f) { f.unit = "SCAN-0042"; }},
        {"one version", [](RecordFilter& f) { f.softwareVersion = "SW0301"; }},
        {"the morning", [](RecordFilter& f) { f.until = ParseIsoTime("2026-12-17T09:15:00.250Z", TimeBound::Start); }},
        {"the file", [](RecordFilter& f) { f.fileSha256 = std::string(64, 'C'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordFilter filter = DayFilter();
        c.narrow(filter);
        const nlohmann::json local = Figures(&ReadLocalReportRows, store, filter);
        const nlohmann::json central = Figures(&ReadCentralReportRows, readerUrl, filter);
        EXPECT_EQ(central, local) << "central:\n" << central.dump(1) << "\nlocal:\n" << local.dump(1);
        int restarts = 0;
        EXPECT_EQ(FiguresAsTheReportReads(readerUrl, filter, restarts), local);
        EXPECT_LE(restarts, 1);
    }

    // Rows of a store in time order that is its ids' order too are read once, in time order.
    int restarts = 0;
    RecordFilter inOrder = DayFilter();
    inOrder.stations = {"bench-2"};
    inOrder.ports = {"/dev/ttyUSB1"};
    EXPECT_EQ(FiguresAsTheReportReads(readerUrl, inOrder, restarts), Figures(&ReadLocalReportRows, store, inOrder));
    EXPECT_EQ(restarts, 0);
    RecordFilter allDay = DayFilter();
    EXPECT_EQ(FiguresAsTheReportReads(readerUrl, allDay, restarts), Figures(&ReadLocalReportRows, store, allDay));
    EXPECT_EQ(restarts, 1) << "the ids go back in time: read again in store order";

    // The figures compared above are the known rows', not two empty documents: the day's
    // rows only, and why each failure happened in the receiver's own last words.
    const nlohmann::json day = Figures(&ReadCentralReportRows, readerUrl, DayFilter());
    EXPECT_EQ(Stations(day), (std::vector<std::string>{"bench-2", "line-4"}));
    EXPECT_EQ(day.at("totals").at("attempts"), 14);
    std::vector<std::string> reasons;
    for (const nlohmann::json& failure : day.at("failures"))
        if (failure.at("result") == "failed")
            reasons.push_back(failure.at("reason").get<std::string>());
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::string>{"Flash write error", "Verify failed: block 12", "no answer"}));

    // A caller that stops part way (its sink throws) gets its own error back at once, with
    // the connections still reading blocks stopped, and the next report reads every row.
    struct Enough {};
    int seen = 0;
    EXPECT_THROW(ReadCentralReportRows(readerUrl, DayFilter(),
                                       [&](const ReportRow&) {
                                           if (++seen == 3)
                                               throw Enough{};
                                       }),
                 Enough);
    int again = 0;
    ReadCentralReportRows(readerUrl, DayFilter(), [&](const ReportRow&) { ++again; });
    EXPECT_EQ(again, 14);
}

TEST_F(CentralReportTest, ReportCommandReadsTheCentralTableForOneStation)
{
    TempDir dir;
    ForwardAll(KnownStore(dir), url);

    const testsupport::ProcessResult run = testsupport::RunProcess(
        {UPGRADECTL_PATH, "report", "--central", readerUrl, "--json", "--station", "bench-2", "--since", kSince, "--until", kUntil});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document.at("source").at("kind"), "central");
    EXPECT_EQ(Stations(document), std::vector<std::string>{"bench-2"});
    EXPECT_EQ(document.at("totals").at("attempts"), 5);
    std::vector<std::string> slots;
    for (const nlohmann::json& port : document.at("ports")) {
        EXPECT_EQ(port.at("station"), "bench-2");
        slots.push_back(port.at("label").get<std::string>() + ": " + port.at("failed_in_a_row").dump());
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<std::string>{"slot 1: 3", "slot 2: 0"}));
}

TEST_F(CentralReportTest, PasswordInTheCentralAddressIsNeverShown)
{
    // A database no station has forwarded to yet has no rows.
    int rowsBeforeAnyStation = 0;
    ReadCentralReportRows(readerUrl, DayFilter(), [&](const ReportRow&) { ++rowsBeforeAnyStation; });
    EXPECT_EQ(rowsBeforeAnyStation, 0);

    TempDir dir;
    ForwardAll(KnownStore(dir), url);
    const std::string right = testsupport::PgCluster::ReaderPassword();
    const std::string wrong = "wrong-secret-5519";

    try {
        Figures(&ReadCentralReportRows, cluster->Url("central", "reader", wrong), DayFilter());
        ADD_FAILURE() << "a wrong password was taken";
    } catch (const CentralError& error) {
        EXPECT_EQ(std::string(error.what()).find(wrong), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("central database"), std::string::npos) << error.what();
    }

    // The program names where its figures came from, and why it could not get them.
    for (const std::string& password : {right, wrong}) {
        SCOPED_TRACE(password);
        const testsupport::ProcessResult run = testsupport::RunProcess(
            {UPGRADECTL_PATH, "report", "--central", cluster->Url("central", "reader", password), "--json", "--since",
             kSince, "--until", kUntil},
            {"PGPASSFILE=" + dir.Path("no-such-passfile")});
        EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
        if (password == right) {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::string where = nlohmann::json::parse(run.out).at("source").at("where");
            EXPECT_NE(where.find("***"), std::string::npos) << where;
        } else {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_NE(run.err.find("central database"), std::string::npos) << run.err;
        }
    }
}

// A program killed between a package's entries and started again, going on with the same
// unit's next entry: two runs on one port. The central table keeps each row's process id as
// the station wrote it, so the central report tells the runs apart as the store's own does.
TEST_F(CentralReportTest, ProgramRunsOfAStationAreToldApartCentrallyAsInItsStore)
{
    TempDir dir;
    const std::string path = NewStore(dir, "line-4");
    {
        SqliteDatabase store(path, 5000);
        const struct {
            int64_t id, pid, entry;
            const char* startedAt;
        } rows[] = {{1, 4100, 0, "2026-12-17T08:00:00.000Z"}, {2, 4200, 1, "2026-12-17T08:05:00.000Z"}};
        for (const auto& r : rows) {
            Record record = FinishedRecord(r.id, "line-4", r.startedAt, "/dev/ttyUSB0", "ok");
            record.unitId = "AB12CD34";
            record.entryIndex = r.entry;
            record.entryCount = 2;
            AddRecord(store, record);
            store.Execute("UPDATE upgrades SET pid = " + std::to_string(r.pid) + " WHERE id = " + std::to_string(r.id));
        }
    }
    ForwardAll(path, url);

    std::vector<int64_t> pids;
    for (const Record& row : CentralRecords(CentralAddress(readerUrl)).Query({}))
        pids.push_back(row.pid);
    EXPECT_EQ(pids, (std::vector<int64_t>{4200, 4100}));
    const nlohmann::json local = Figures(&ReadLocalReportRows, path, DayFilter());
    EXPECT_EQ(Figures(&ReadCentralReportRows, readerUrl, DayFilter()), local);
    ASSERT_EQ(local.at("repeated_units").size(), 1u) << local.dump(1);
    EXPECT_EQ(local.at("repeated_units").at(0).at("sessions"), 2);
}
