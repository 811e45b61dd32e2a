// The line report over a known records store: `upgradectl report` run as a program, its JSON
// figures checked to the unit, its mistakes, its terminal table and its page; and the pieces
// whose rules other readers share (the receiver's last line, hours turning into days).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "records/IsoTime.h"
#include "records/RecordStore.h"
#include "report/CentralTimeText.h"
#include "report/ReceiverLastLine.h"
#include "report/ReportDocument.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using nlohmann::json;
using testsupport::RunProcess;

namespace {

// ---------------------------------------------------------------------------------------------
// A known line: rows put into a real store with chosen times and fields. Kept apart from the
// tests so that a reader of another source can fill its own table with the same line.
// ---------------------------------------------------------------------------------------------

struct LineRow {
    std::string station;
    std::string port;
    std::optional<std::string> label;
    std::string startedAt;                  // UTC, "2026-12-17T08:00:00.000Z"
    int64_t durationMs = 0;                 // ended_at is started_at plus this
    std::string result;
    std::optional<std::string> unitId;
    std::optional<std::string> scannedCode;
    int64_t entryIndex = 0;
    std::string softwareVersion;
    std::string receiverText;
    int64_t pid = 0;                        // with processStart: the run of the program
    std::string processStart;
    std::optional<int64_t> entryCount = 1;  // entries of the file; none as in rows from before it was kept
    std::string fileSha256 = std::string(64, 'a');
};

std::string At(const std::string& hhmmss)
{
    return "2026-12-17T" + hhmmss + ".000Z";
}

std::string Plus(const std::string& startedAt, int64_t ms)
{
    return FormatIsoTime(*ParseIsoTime(startedAt, TimeBound::Start) + std::chrono::milliseconds(ms));
}

LineRow OnLine4(const std::string& port, std::optional<std::string> label, const std::string& hhmmss, int64_t durationMs,
                const std::string& result, std::optional<std::string> unitId, int64_t entryIndex = 0,
                const std::string& receiverText = "")
{
    return {"line-4", port, label, At(hhmmss), durationMs, result, unitId, std::nullopt, entryIndex, "SW0203",
            receiverText, 4100, "p-line-4"};
}

LineRow OnBench2(const std::string& hhmmss, int64_t durationMs, const std::string& result, std::string unitId)
{
    return {"bench-2", "/dev/ttyACM0", "slot 1", At(hhmmss), durationMs, result, unitId, std::nullopt, 0, "SW0300",
            "", 5200, "p-bench-2"};
}

// Two stations, 18 rows between 08:00 and 11:59 on 2026-12-17 and one at 13:00. What they
// make, unit by unit:
//   line-4 slot 1 (/dev/ttyUSB0): A1 ok (a package of two entries); C3 failed ("Flash write
//     error"); B2 failed on its second entry ("Flash write error"), then took the package
//     again and went ok, its retry with SW0203 after SW0202: no failure in a row at the end.
//   line-4 /dev/ttyUSB1 (no label): two units without an id, both ok; SC-7 (a scanned code
//     only) lost its port.
//   line-4 slot 3 (/dev/ttyUSB2): D1 ok, then D2 (said nothing), D3 ("Checksum mismatch"),
//     D4 ("Flash write error") failed: three in a row.
//   bench-2 slot 1 (/dev/ttyACM0): E1 ok, E2 timed out (failed: it stopped answering), R9 ok
//     twice.
//   13:00, outside the range: Z1 ok on line-4 slot 1.
std::vector<LineRow> KnownLine()
{
    const std::string usb0 = "/dev/ttyUSB0", usb1 = "/dev/ttyUSB1", usb2 = "/dev/ttyUSB2";
    std::vector<LineRow> rows = {
        OnLine4(usb0, "slot 1", "08:00:00", 30000, "ok", "A1", 0),
        OnLine4(usb0, "slot 1", "08:00:30", 30000, "ok", "A1", 1),
        OnLine4(usb0, "slot 1", "08:02:00", 15000, "failed", "C3", 0, "...\r\nFlash write error\r\n"),
        OnLine4(usb0, "slot 1", "08:05:00", 30000, "ok", "B2", 0),
        OnLine4(usb0, "slot 1", "08:05:30", 20000, "failed", "B2", 1, "booting\r\nFlash write error\r\n"),
        OnLine4(usb0, "slot 1", "08:10:00", 30000, "ok", "B2", 0),
        OnLine4(usb0, "slot 1", "08:10:30", 30000, "ok", "B2", 1),
        OnLine4(usb1, std::nullopt, "09:00:00", 40000, "ok", std::nullopt),
        OnLine4(usb1, std::nullopt, "09:01:00", 50000, "ok", std::nullopt),
        OnLine4(usb1, std::nullopt, "09:02:00", 10000, "port-lost", std::nullopt),
        OnLine4(usb2, "slot 3", "10:00:00", 45000, "ok", "D1"),
        OnLine4(usb2, "slot 3", "10:01:00", 10000, "failed", "D2", 0, ""),
        OnLine4(usb2, "slot 3", "10:02:00", 10000, "failed", "D3", 0, "Checksum mismatch\n  \n"),
        OnLine4(usb2, "slot 3", "10:03:00", 10000, "failed", "D4", 0, "Flash write error"),
        OnBench2("11:00:00", 35000, "ok", "E1"),
        OnBench2("11:01:00", 60000, "timeout", "E2"),
        OnBench2("11:05:00", 30000, "ok", "R9"),
        OnBench2("11:06:00", 30000, "ok", "R9"),
        OnLine4(usb0, "slot 1", "13:00:00", 30000, "ok", "Z1"),
    };
    rows[3].softwareVersion = rows[4].softwareVersion = "SW0202";
    rows[9].scannedCode = "SC-7";
    for (std::size_t package : {0, 1, 3, 4, 5, 6}) {
        rows[package].entryCount = 2;
        rows[package].fileSha256 = std::string(64, 'b');
    }
    return rows;
}

void Check(sqlite3* db, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// A store made by the records code itself (schema and all), then the rows put in as they are.
void FillStore(const std::string& path, const std::vector<LineRow>& rows)
{
    RecordStoreOptions options;
    options.station = "line-4";
    { RecordStore store(path, options); }
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(path.c_str(), &db));
    sqlite3_stmt* insert = nullptr;
    Check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO upgrades (started_at, ended_at, station, program, version, port, file_path, "
                                 "file_sha256, entry_index, entry_id, software_version, data_type_name, result, "
                                 "duration_ms, receiver_text, pid, process_start, port_label, unit_id, scanned_code, "
                                 "entry_count) "
                                 "VALUES (?1, ?2, ?3, 'upgradectl', '1.0', ?4, '/srv/line/app.pck', ?5, ?6, ?6, ?7, "
                                 "'APP', ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
                                 -1, &insert, nullptr));
    const auto text = [&](int index, const std::optional<std::string>& value) {
        if (value)
            sqlite3_bind_text(insert, index, value->c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(insert, index);
    };
    for (const LineRow& row : rows) {
        sqlite3_reset(insert);
        text(1, row.startedAt);
        text(2, Plus(row.startedAt, row.durationMs));
        text(3, row.station);
        text(4, row.port);
        text(5, row.fileSha256);
        sqlite3_bind_int64(insert, 6, row.entryIndex);
        text(7, row.softwareVersion);
        text(8, row.result);
        sqlite3_bind_int64(insert, 9, row.durationMs);
        text(10, row.receiverText);
        sqlite3_bind_int64(insert, 11, row.pid);
        text(12, row.processStart);
        text(13, row.label);
        text(14, row.unitId);
        text(15, row.scannedCode);
        if (row.entryCount)
            sqlite3_bind_int64(insert, 16, *row.entryCount);
        else
            sqlite3_bind_null(insert, 16);
        Check(db, sqlite3_step(insert));
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// ---------------------------------------------------------------------------------------------

const std::string kUpgradectl = UPGRADECTL_PATH;
const std::vector<std::string> kRange = {"--since", "2026-12-17T08:00", "--until", "2026-12-17T11:59"};

class LineReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        store_ = dir_.Path("records.sqlite");
        FillStore(store_, KnownLine());
    }

    testsupport::ProcessResult Report(std::vector<std::string> options) const
    {
        std::vector<std::string> argv = {kUpgradectl, "report", "--records", store_};
        argv.insert(argv.end(), options.begin(), options.end());
        return RunProcess(argv, {}, 120);
    }

    static std::vector<std::string> With(std::vector<std::string> options)
    {
        options.insert(options.begin(), kRange.begin(), kRange.end());
        return options;
    }

    TempDir dir_;
    std::string store_;
};

TEST_F(LineReport, JsonHoldsTheLinesFigures)
{
    const testsupport::ProcessResult run = Report(With({"--json"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json document = json::parse(run.out);

    EXPECT_EQ(document["report"], 1);
    EXPECT_TRUE(document["generated_at"].is_string());
    EXPECT_EQ(document["source"], json({{"kind", "local"}, {"where", store_}}));
    EXPECT_EQ(document["range"], json({{"since", "2026-12-17T08:00:00.000Z"}, {"until", "2026-12-17T11:59:59.999Z"}}));
    EXPECT_EQ(document["stations"], json({"bench-2", "line-4"}));

    // 13 units from 18 rows: B2 counts once (ok), R9 once, the 13:00 row not at all. Twelve
    // rated units over 08:00:00 to 11:06:30; ok units took 30 to 60 s, 45 s in the middle.
    EXPECT_EQ(document["totals"], json({{"units", 13}, {"ok", 7}, {"failed", 5}, {"other", 1}, {"yield", 0.583},
                                        {"units_per_hour", 3.9}, {"median_unit_ms", 45000}, {"attempts", 18}}));

    const auto port = [](const char* station, const char* name, json label, int ok, int failed, int other,
                         json yield, int inARow) {
        return json({{"station", station}, {"port", name}, {"label", label}, {"ok", ok}, {"failed", failed},
                     {"other", other}, {"yield", yield}, {"failed_in_a_row", inARow}, {"check_fixture", inARow >= 3}});
    };
    EXPECT_EQ(document["ports"], json::array({port("bench-2", "/dev/ttyACM0", "slot 1", 2, 1, 0, 0.667, 0),
                                              port("line-4", "/dev/ttyUSB1", nullptr, 2, 0, 1, 1.0, 0),
                                              port("line-4", "/dev/ttyUSB0", "slot 1", 2, 1, 0, 0.667, 0),
                                              port("line-4", "/dev/ttyUSB2", "slot 3", 1, 3, 0, 0.25, 3)}));

    // B2's version is that of its last session: SW0202 made no unit.
    EXPECT_EQ(document["versions"],
              json::array({{{"software_version", "SW0203"}, {"ok", 5}, {"failed", 4}, {"other", 1}, {"yield", 0.556}},
                           {{"software_version", "SW0300"}, {"ok", 2}, {"failed", 1}, {"other", 0}, {"yield", 0.667}}}));

    EXPECT_EQ(document["hours"], json::array({{{"hour", "2026-12-17T08:00:00Z"}, {"ok", 2}, {"failed", 1}, {"other", 0}},
                                              {{"hour", "2026-12-17T09:00:00Z"}, {"ok", 2}, {"failed", 0}, {"other", 1}},
                                              {{"hour", "2026-12-17T10:00:00Z"}, {"ok", 1}, {"failed", 3}, {"other", 0}},
                                              {{"hour", "2026-12-17T11:00:00Z"}, {"ok", 2}, {"failed", 1}, {"other", 0}}}));

    const auto failure = [](const char* result, json reason, int units, json ports) {
        return json({{"result", result}, {"reason", reason}, {"units", units}, {"ports", ports}});
    };
    EXPECT_EQ(document["failures"],
              json::array({failure("failed", "Flash write error", 2, {"slot 1", "slot 3"}),
                           failure("failed", nullptr, 1, {"slot 3"}),
                           failure("failed", "Checksum mismatch", 1, {"slot 3"}),
                           failure("port-lost", nullptr, 1, {"/dev/ttyUSB1"}),
                           failure("timeout", nullptr, 1, {"slot 1"})}));

    EXPECT_EQ(document["check_fixture"],
              json::array({{{"station", "line-4"}, {"port", "/dev/ttyUSB2"}, {"label", "slot 3"}, {"failed_in_a_row", 3}}}));
    EXPECT_EQ(document["repeated_units"],
              json::array({{{"unit", "B2"}, {"sessions", 2}, {"ok", 1}, {"failed", 1}, {"other", 0}},
                           {{"unit", "R9"}, {"sessions", 2}, {"ok", 2}, {"failed", 0}, {"other", 0}}}));
}

TEST_F(LineReport, StationAndPortNarrowTheRows)
{
    const json bench = json::parse(Report(With({"--json", "--station", "bench-2"})).out);
    EXPECT_EQ(bench["stations"], json({"bench-2"}));
    EXPECT_EQ(bench["totals"]["units"], 3);
    const json slot3 = json::parse(Report(With({"--json", "--port", "/dev/ttyUSB2"})).out);
    EXPECT_EQ(slot3["totals"]["units"], 4);
    EXPECT_EQ(slot3["check_fixture"].size(), 1u);
}

TEST_F(LineReport, TerminalTableShowsTotalsAndEverySlot)
{
    const testsupport::ProcessResult run = Report(kRange);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("units 13 (ok 7, failed 5, other 1), yield 58.3%"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("units per hour 3.9, median unit time 0:45"), std::string::npos) << run.out;
    std::istringstream lines(run.out);
    std::vector<std::string> slotRows;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line.rfind("line-4", 0) == 0 || line.rfind("bench-2", 0) == 0)
            slotRows.push_back(line);
    }
    ASSERT_EQ(slotRows.size(), 4u) << run.out;
    EXPECT_NE(slotRows[1].find("/dev/ttyUSB1"), std::string::npos);
    EXPECT_NE(slotRows[3].find("slot 3"), std::string::npos);
    EXPECT_NE(slotRows[3].find("25.0%  check the fixture"), std::string::npos) << slotRows[3];
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(slotRows[i].find("check the fixture"), std::string::npos) << slotRows[i];
}

TEST_F(LineReport, HtmlGoesToTheFileAndOneLineToTheTerminal)
{
    const std::string page = dir_.Path("line.html");
    const testsupport::ProcessResult run = Report(With({"--html", page}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "report: " + page + " (13 units, 2026-12-17T08:00:00.000Z to 2026-12-17T11:59:59.999Z)\n");
    std::ifstream in(page, std::ios::binary);
    std::string start(15, '\0');
    in.read(start.data(), 15);
    EXPECT_EQ(start, "<!DOCTYPE html>");
    // Nothing of the temporary file it was written as is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find("line.html."), std::string::npos) << entry.path();
}

TEST_F(LineReport, MistakesAndMissingStoresAreRefused)
{
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        std::string said;  // in the one line on standard error
    };
    const std::string missing = dir_.Path("nowhere/records.sqlite");
    const std::vector<Case> cases = {
        {{"--since", "yesterday"}, 2, "--since"},
        {{"--since", "2026-12-17T10:00", "--until", "2026-12-17T09:00"}, 2, "is before --since"},
        {{"--json", "--html", dir_.Path("x.html")}, 2, "--html"},
        {{"--central", "postgresql://line@db/records"}, 2, "--records"},
        {{"--central", "http://db.example/records"}, 2, "--central"},
        {{"--shift", "2"}, 2, "--shift"},
        {{"--records", missing}, 1, "upgradectl: cannot read the records store " + missing},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kUpgradectl, "report"};
        if (c.options.front() != "--records")
            argv.insert(argv.end(), {"--records", store_});
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const testsupport::ProcessResult run = RunProcess(argv, {}, 120);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.options.front() << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // Looking for a store never makes one.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(missing).parent_path()));
}

TEST(ReceiverLastLine, IsTheLastLineWithAnythingOnIt)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"...\r\nFlash write error\r\n", "Flash write error"},
        {"boot\rchecking\r  Checksum mismatch \t\r\r\n", "Checksum mismatch"},
        {"one\ntwo", "two"},
        {"only line", "only line"},
        {"  \r\n\t\n", ""},
        {"", ""},
    };
    for (const auto& [text, last] : cases)
        EXPECT_EQ(ReceiverLastLine(text), last) << text;
}

// The central table's time stamps come as microseconds from 2000-01-01 UTC.
TEST(ReportCentralTime, IsTheRecordsTextCutToTheMillisecond)
{
    const std::vector<std::pair<int64_t, std::optional<std::string>>> cases = {
        {0, "2000-01-01T00:00:00.000Z"},
        {1'234'999, "2000-01-01T00:00:01.234Z"},
        {-1, "1999-12-31T23:59:59.999Z"},  // cut toward the past
        {851'328'000'000'000 + 123'000, "2026-12-23T08:00:00.123Z"},
        {-63'082'281'600'000'000, "0001-01-01T00:00:00.000Z"},
        {-63'082'281'600'000'001, std::nullopt},
        {252'455'616'000'000'000, std::nullopt},  // 10000-01-01
        {INT64_MAX, std::nullopt},                // 'infinity'
        {INT64_MIN, std::nullopt},
    };
    for (const auto& [microseconds, text] : cases)
        EXPECT_EQ(RecordsTimeFromServer(microseconds), text) << microseconds;
}

TEST(ReportHours, LongRangesAreCountedByTheDay)
{
    const auto hoursOf = [](const char* since, const char* until) {
        ReportScope scope;
        scope.filter.since = ParseIsoTime(since, TimeBound::Start);
        scope.filter.until = ParseIsoTime(until, TimeBound::End);
        return ReportBuilder(scope).Document()["hours"];
    };
    const json hours = hoursOf("2026-12-15T22:30", "2026-12-17T01:10");
    ASSERT_EQ(hours.size(), 28u);
    EXPECT_EQ(hours.front()["hour"], "2026-12-15T22:00:00Z");
    EXPECT_EQ(hours.back()["hour"], "2026-12-17T01:00:00Z");
    EXPECT_EQ(hoursOf("2026-10-01", "2026-12-01").size(), 24u * 62);  // 62 days: still hours
    const json days = hoursOf("2026-10-01", "2026-12-02");
    ASSERT_EQ(days.size(), 63u);
    EXPECT_EQ(days.front(), json({{"day", "2026-10-01"}, {"ok", 0}, {"failed", 0}, {"other", 0}}));
}

}  // namespace
