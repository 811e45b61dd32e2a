// upgradectl records, run as a real child process over a store the test fills through the
// records library with a clock of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "records/RecordFields.h"
#include "records/RecordStore.h"
#include "records/SqliteDatabase.h"
#include "support/RunProcess.h"
#include "support/JsonLines.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using testsupport::RunProcess;

using testsupport::JsonLines;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
const std::string kAwkwardText = "boot 1.2, \"fast\"\r\nflash: ok,\nline \"three\"\n";
const std::string kLongPath = "/srv/production/line-4/releases/2026-12/receiver-app-v2.31-final.rs232";

const std::string kShaA = std::string(64, 'a');
const std::string kShaB = "0123456789abcdef" + std::string(48, 'b');

// A station job as rows name it.
struct Job {
    std::string name, sha256;
};
const Job kJobA{"line 4, receiver app", "fedcba9876543210" + std::string(48, 'e')};
const Job kJobB{"line 4, rework", std::string(64, 'd')};

// Which unit an attempt was for; each empty when not known.
struct Unit {
    std::optional<std::string> portLabel, unitId, scannedCode;
    std::optional<std::string> unitIdAtEnd;  // the receiver said it only by the end
};

struct Attempt {
    const char* startedAt;
    const char* port;
    std::optional<AttemptResult> result;  // none: left running
    std::string receiverText;
    std::string softwareVersion;
    std::string fileSha256;
    Unit unit;
    const Job* job = nullptr;  // none: made without a job
};

// Six attempts across three days and two ports; ids 1..6 in this order. Unit 4711 took three
// (once known only by its scanned label), unit 4712 one, labelled LBL-9 like a later unit.
// Ids 3 and 5 were made under job A, 6 under job B, the others without a job.
const std::vector<Attempt> kAttempts = {
    {"2026-12-14T23:59:59.999Z", "/dev/ttyUSB0", AttemptResult::Ok, "first", "V1", kShaA, {"slot 1", "4711", {}, {}}},
    {"2026-12-15T00:00:00.000Z", "/dev/ttyUSB0", AttemptResult::Failed, "Upgrade Failure!", "V1", kShaA,
     {{}, {}, "4711", {}}},
    {"2026-12-15T07:16:13.123Z", "/dev/ttyUSB1", AttemptResult::Ok, kAwkwardText, "V2", kShaB,
     {{}, "4712", "LBL-9", {}}, &kJobA},
    {"2026-12-15T12:00:00.000Z", "/dev/ttyUSB1", AttemptResult::Timeout, "", "V2", kShaB, {}},
    {"2026-12-16T08:00:00.000Z", "/dev/ttyUSB0", AttemptResult::Ok, "", "V2", kShaA, {{}, {}, {}, "4711"}, &kJobA},
    {"2026-12-16T09:00:00.000Z", "/dev/ttyUSB1", std::nullopt, "", "V1", kShaB, {"slot 2", {}, "LBL-9", {}}, &kJobB},
};

class RecordsCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordClock::time_point now;
        RecordStoreOptions options;
        options.version = "1.2.3";
        options.station = "line-4";
        options.clock = [&now] { return now; };
        RecordStore store(path, options);
        for (const Attempt& attempt : kAttempts) {
            now = *ParseIsoTime(attempt.startedAt, TimeBound::Start);
            AttemptStart start;
            start.port = attempt.port;
            start.filePath = kLongPath;
            start.softwareVersion = attempt.softwareVersion;
            start.fileSha256 = attempt.fileSha256;
            start.portLabel = attempt.unit.portLabel;
            start.unitId = attempt.unit.unitId;
            start.scannedCode = attempt.unit.scannedCode;
            if (attempt.job) {
                start.jobName = attempt.job->name;
                start.jobSha256 = attempt.job->sha256;
            }
            const int64_t id = store.Begin(start);
            if (!attempt.result)
                continue;
            now += std::chrono::milliseconds(1500);
            AttemptEnd end;
            end.result = *attempt.result;
            end.receiverText = attempt.receiverText;
            end.unitId = attempt.unit.unitIdAtEnd;
            store.Finish(id, end);
        }
    }

    testsupport::ProcessResult Records(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        args.insert(args.begin(), {kUpgradectl, "records"});
        if (env.empty()) {
            args.push_back("--records");
            args.push_back(path);
        }
        return RunProcess(args, env);
    }

    TempDir dir;
    std::string path = dir.Path("records.sqlite");
};


// RFC 4180: CRLF ends a line, quoted fields may hold commas, CR, LF and doubled quotes.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> lines(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            lines.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.back().push_back(field);
            field.clear();
            lines.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    lines.pop_back();  // after the last CRLF
    return lines;
}

}  // namespace

TEST_F(RecordsCommand, FiltersSelectRowsNewestFirst)
{
    const struct {
        std::vector<std::string> args;
        std::vector<int> ids;
    } cases[] = {
        {{}, {6, 5, 4, 3, 2, 1}},
        {{"--since", "2026-12-15"}, {6, 5, 4, 3, 2}},
        {{"--until", "2026-12-15"}, {4, 3, 2, 1}},
        {{"--since", "2026-12-15T07:16:13.123Z", "--until", "2026-12-15T12:00"}, {4, 3}},
        {{"--since", "2026-12-15T07:16:13.124", "--until", "2026-12-15T11:59"}, {}},
        {{"--since", "2026-12-15T02:00+02:00"}, {6, 5, 4, 3, 2}},
        {{"--port", "/dev/ttyUSB0"}, {5, 2, 1}},
        {{"--result", "ok"}, {5, 3, 1}},
        {{"--result", "running"}, {6}},
        {{"--port", "/dev/ttyUSB1", "--result", "timeout"}, {4}},
        {{"--limit", "2"}, {6, 5}},
        {{"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB1", "--since", "2026-12-15", "--limit", "3"}, {6, 5, 4}},
        // A unit by its own id or by its scanned label, whole values only.
        {{"--unit", "4711"}, {5, 2, 1}},
        {{"--unit", "LBL-9"}, {6, 3}},
        {{"--unit", "4712"}, {3}},
        {{"--unit", "471"}, {}},
        {{"--unit", "4711", "--software-version", "V1"}, {2, 1}},
        {{"--unit", "4711", "--result", "ok", "--limit", "1"}, {5}},
        {{"--software-version", "V2"}, {5, 4, 3}},
        {{"--software-version", "v2"}, {}},
        {{"--file-sha256", std::string(64, 'A')}, {5, 2, 1}},
        {{"--file-sha256", "0123456789ABCDEF" + std::string(48, 'b'), "--port", "/dev/ttyUSB1", "--since", "2026-12-15T12:00"},
         {6, 4}},
        // A station job by its file's hash, in either case.
        {{"--job-sha256", "FEDCBA9876543210" + std::string(48, 'E')}, {5, 3}},
        {{"--job-sha256", kJobB.sha256}, {6}},
        {{"--job-sha256", kJobA.sha256, "--unit", "4711"}, {5}},
        {{"--job-sha256", kShaA}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const auto run = Records(args);
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        ASSERT_EQ(run.exitCode, 0) << shown << run.err;
        std::vector<int> ids;
        for (const auto& object : JsonLines(run.out))
            ids.push_back(object["id"]);
        EXPECT_EQ(ids, c.ids) << shown;
    }
    // The environment names the store when --records does not.
    const auto fromEnvironment = Records({"--json", "--limit", "1"}, {"UPGRADETOOL_RECORDS=" + path});
    EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
    EXPECT_EQ(JsonLines(fromEnvironment.out).at(0)["id"], 6);
}

TEST_F(RecordsCommand, CsvAndJsonCarryEveryColumnWhole)
{
    const auto csv = Records({"--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto lines = ParseCsv(csv.out);
    ASSERT_EQ(lines.size(), 7u) << csv.out;
    EXPECT_EQ(lines[0], RecordColumnNames());
    // Consumers read columns by position: new ones only ever go at the end.
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
              "id,started_at,ended_at,station,program,version,port,file_path,file_sha256,entry_index,entry_id,"
              "software_version,data_type_name,result,bytes_sent,duration_ms,invalid_frames,receiver_text,"
              "port_label,unit_id,scanned_code,job_name,job_sha256,entry_count");
    const auto column = [&](const std::string& name) {
        const auto& names = RecordColumnNames();
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    for (std::size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), RecordColumnNames().size()) << "line " << i;
    const auto& third = lines[4];  // newest first: ids 6, 5, 4, 3
    EXPECT_EQ(third[column("id")], "3");
    EXPECT_EQ(third[column("receiver_text")], kAwkwardText);
    EXPECT_EQ(third[column("started_at")], "2026-12-15T07:16:13.123Z");
    EXPECT_EQ(third[column("ended_at")], "2026-12-15T07:16:14.623Z");
    EXPECT_EQ(third[column("duration_ms")], "1500");
    EXPECT_EQ(lines[1][column("result")], "running");
    EXPECT_EQ(lines[1][column("ended_at")], "");
    EXPECT_EQ(third[column("job_name")], kJobA.name);
    EXPECT_EQ(third[column("job_sha256")], kJobA.sha256);
    EXPECT_EQ(lines[6][column("job_name")], "");
    EXPECT_EQ(lines[6][column("job_sha256")], "");

    const auto json = Records({"--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 6u);
    std::vector<std::string> keys;
    for (const auto& item : objects[2].items())
        keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> names = RecordColumnNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(keys, names);
    EXPECT_EQ(objects[3]["receiver_text"], kAwkwardText);
    EXPECT_EQ(objects[3]["station"], "line-4");
    EXPECT_EQ(objects[3]["version"], "1.2.3");
    EXPECT_TRUE(objects[0]["ended_at"].is_null());
    EXPECT_TRUE(objects[0]["duration_ms"].is_null());
    // Which unit: a value where known, null where not.
    const nlohmann::json& first = objects[5];
    EXPECT_EQ(first["port_label"], "slot 1");
    EXPECT_EQ(first["unit_id"], "4711");
    EXPECT_TRUE(first["scanned_code"].is_null());
    EXPECT_TRUE(objects[4]["unit_id"].is_null());
    EXPECT_EQ(objects[4]["scanned_code"], "4711");
    EXPECT_EQ(objects[1]["unit_id"], "4711") << "named when the attempt ended";
    EXPECT_EQ(lines[6][column("port_label")], "slot 1");
    EXPECT_EQ(lines[6][column("scanned_code")], "");
    // The job: named where the row was made under one, null where not.
    EXPECT_EQ(objects[0]["job_name"], kJobB.name);
    EXPECT_EQ(objects[0]["job_sha256"], kJobB.sha256);
    EXPECT_TRUE(first["job_name"].is_null() && first["job_sha256"].is_null());
}

TEST_F(RecordsCommand, TableAndSummaryCountPerDayAndPort)
{
    const auto table = Records({});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Not a terminal: aligned, newest first, and no value is cut.
    const std::size_t header = table.out.find("id  ");
    const std::size_t newest = table.out.find("\n6  ");
    const std::size_t oldest = table.out.find("\n1  ");
    EXPECT_EQ(header, 0u) << table.out;
    EXPECT_TRUE(newest != std::string::npos && oldest != std::string::npos && newest < oldest) << table.out;
    EXPECT_NE(table.out.find(kLongPath), std::string::npos) << table.out;
    // One unit column: the unit's own id, else its scanned code; a labelled port as LABEL=PORT.
    // Cells are apart by two blanks or more (an empty cell merges into the gap).
    std::map<std::string, std::vector<std::string>> cells;
    std::istringstream lines(table.out);
    for (std::string text; std::getline(lines, text);) {
        std::vector<std::string> row;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t gap = text.find("  ", at);
            row.push_back(text.substr(at, gap - at));
            at = gap == std::string::npos ? text.size() : text.find_first_not_of(' ', gap);
        }
        cells[row.at(0)] = row;
    }
    const std::vector<std::string> portUnitResult[] = {
        {"id", "port", "unit", "result"},
        {"1", "slot 1=/dev/ttyUSB0", "4711", "ok"},
        {"2", "/dev/ttyUSB0", "4711", "failed"},
        {"3", "/dev/ttyUSB1", "4712", "ok"},
        {"6", "slot 2=/dev/ttyUSB1", "LBL-9", "running"},
    };
    for (const auto& expected : portUnitResult) {
        const std::vector<std::string>& row = cells[expected[0]];
        const auto port = std::find(row.begin(), row.end(), expected[1]);
        ASSERT_GT(row.end() - port, 2) << expected[0] << ":\n" << table.out;
        EXPECT_EQ(std::vector<std::string>({row[0], port[0], port[1], port[2]}), expected) << table.out;
    }

    const auto summary = Records({"--summary", "--json"});
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    const auto expected = nlohmann::json::parse(R"([
        {"day": "2026-12-16", "port": "/dev/ttyUSB0", "ok": 1, "failed": 0, "other": 0},
        {"day": "2026-12-16", "port": "/dev/ttyUSB1", "ok": 0, "failed": 0, "other": 1},
        {"day": "2026-12-15", "port": "/dev/ttyUSB0", "ok": 0, "failed": 1, "other": 0},
        {"day": "2026-12-15", "port": "/dev/ttyUSB1", "ok": 1, "failed": 1, "other": 0},
        {"day": "2026-12-14", "port": "/dev/ttyUSB0", "ok": 1, "failed": 0, "other": 0}])");
    EXPECT_EQ(nlohmann::json(JsonLines(summary.out)), expected) << summary.out;

    const auto since = Records({"--summary", "--since", "2026-12-16"});
    ASSERT_EQ(since.exitCode, 0) << since.err;
    EXPECT_EQ(since.out.find("2026-12-15"), std::string::npos) << since.out;
    EXPECT_NE(since.out.find("2026-12-16  /dev/ttyUSB1  0   0       1"), std::string::npos) << since.out;
}

// The summary counts tries of units by the one rule: a try ends in one row, ok at its file's
// last entry or not ok (failed and timeout are failed); an ok row of an entry before the last
// counts nowhere. Rows written before entry_count was kept go by the most entries any row of
// their file shows.
TEST(RecordsSummary, CountsEachTryOfAUnitOnce)
{
    TempDir dir;
    const std::string path = dir.Path("records.sqlite");
    struct Row {
        const char* port;
        int64_t entry, entryCount;
        AttemptResult result;
        char file;
    };
    const std::vector<Row> rows = {
        {"/dev/p0", 0, 2, AttemptResult::Ok, 'b'}, {"/dev/p0", 1, 2, AttemptResult::Ok, 'b'},           // done
        {"/dev/p0", 0, 2, AttemptResult::Ok, 'b'}, {"/dev/p0", 1, 2, AttemptResult::Timeout, 'b'},      // failed
        {"/dev/p0", 0, 2, AttemptResult::Ok, 'b'}, {"/dev/p0", 1, 2, AttemptResult::Interrupted, 'b'},  // other
        {"/dev/p1", 0, 1, AttemptResult::Failed, 'a'}, {"/dev/p1", 0, 1, AttemptResult::Ok, 'a'},       // a retry
        {"/dev/p1", 0, 1, AttemptResult::PortLost, 'a'},
        // From before entry_count: an older package, done and left part way.
        {"/dev/p2", 0, 0, AttemptResult::Ok, 'c'}, {"/dev/p2", 1, 0, AttemptResult::Ok, 'c'},
        {"/dev/p2", 0, 0, AttemptResult::Ok, 'c'},
    };
    {
        RecordStoreOptions options;
        options.clock = [] { return *ParseIsoTime("2026-12-15T08:00", TimeBound::Start); };
        RecordStore store(path, options);
        for (const Row& row : rows) {
            AttemptStart start;
            start.port = row.port;
            start.fileSha256 = std::string(64, row.file);
            start.entryIndex = row.entry;
            start.entryCount = row.entryCount;
            AttemptEnd end;
            end.result = row.result;
            store.Finish(store.Begin(start), end);
        }
    }
    SqliteDatabase(path, 1000).Execute("UPDATE upgrades SET entry_count = NULL WHERE entry_count = 0");
    const auto summary = RunProcess({kUpgradectl, "records", "--records", path, "--summary", "--json"});
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    const auto expected = nlohmann::json::parse(R"([
        {"day": "2026-12-15", "port": "/dev/p0", "ok": 1, "failed": 1, "other": 1},
        {"day": "2026-12-15", "port": "/dev/p1", "ok": 1, "failed": 1, "other": 1},
        {"day": "2026-12-15", "port": "/dev/p2", "ok": 1, "failed": 0, "other": 0}])");
    EXPECT_EQ(nlohmann::json(JsonLines(summary.out)), expected) << summary.out;
}

// The table shows a unit once: the entries it took of a package in one run on one port fold
// into one line, named by the package's software (its last entry's, not the loader's of entry
// 0), even for a unit that never reached that entry. --entries shows every row.
TEST(RecordsTable, FoldsAUnitsEntriesIntoOneLineAndEntriesShowsThemAll)
{
    TempDir dir;
    const std::string path = dir.Path("records.sqlite");
    struct Row {
        const char* port;
        const char* unit;
        int64_t entry;
        const char* version;
        AttemptResult result;
    };
    const std::vector<Row> rows = {
        {"/dev/p0", "U1", 0, "LDR1", AttemptResult::Ok},     {"/dev/p1", "U2", 0, "LDR1", AttemptResult::Failed},
        {"/dev/p0", "U1", 1, "APP2", AttemptResult::Ok},     {"/dev/p0", "U3", 0, "LDR1", AttemptResult::Ok},
        {"/dev/p0", "U3", 1, "APP2", AttemptResult::Failed},
    };
    {
        RecordClock::time_point now = *ParseIsoTime("2026-12-15T08:00", TimeBound::Start);
        RecordStoreOptions options;
        options.clock = [&now] { return now; };
        RecordStore store(path, options);
        for (const Row& row : rows) {
            AttemptStart start;
            start.port = row.port;
            start.filePath = "/srv/app.pck";
            start.fileSha256 = kShaB;
            start.entryIndex = row.entry;
            start.entryCount = 2;
            start.softwareVersion = row.version;
            start.unitId = row.unit;
            const int64_t id = store.Begin(start);
            now += std::chrono::seconds(20);
            AttemptEnd end;
            end.result = row.result;
            end.bytesSent = 1000;
            store.Finish(id, end);
        }
    }
    // Cells are apart by two blanks or more: id, started_at, seconds, port, unit, result,
    // file_path, entry, software_version, bytes_sent.
    const auto table = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {kUpgradectl, "records", "--records", path});
        const auto run = RunProcess(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::vector<std::string>> lines;
        std::istringstream text(run.out);
        std::string header;
        std::getline(text, header);
        for (std::string line; std::getline(text, line);) {
            std::vector<std::string> cells;
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t gap = line.find("  ", at);
                cells.push_back(line.substr(at, gap - at));
                at = gap == std::string::npos ? line.size() : line.find_first_not_of(' ', gap);
            }
            lines.push_back({cells.at(0), cells.at(1), cells.at(2), cells.at(4), cells.at(5), cells.at(7),
                             cells.at(8), cells.at(9)});
        }
        return lines;
    };
    using Lines = std::vector<std::vector<std::string>>;
    EXPECT_EQ(table({}), (Lines{
                             {"5", "2026-12-15T08:01:00.000Z", "40.0", "U3", "failed", "0-1 of 2", "APP2", "2000"},
                             {"3", "2026-12-15T08:00:00.000Z", "40.0", "U1", "ok", "0-1 of 2", "APP2", "2000"},
                             {"2", "2026-12-15T08:00:20.000Z", "20.0", "U2", "failed", "0", "APP2", "1000"},
                         }));
    const Lines every = table({"--entries"});
    ASSERT_EQ(every.size(), 5u);
    EXPECT_EQ(every[1], (std::vector<std::string>{"4", "2026-12-15T08:01:00.000Z", "20.0", "U3", "ok", "0", "LDR1",
                                                  "1000"}));
}

TEST_F(RecordsCommand, WrongUsageAndUnusableStoresSayWhy)
{
    const std::string junk = dir.Write("junk.sqlite", std::string(2048, 'j'));
    const std::string missing = dir.Path("not-yet/records.sqlite");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {{"--since", "last tuesday"}, 2, "--since: 'last tuesday' is not an ISO date or date-time"},
        {{"--until", "2026-02-30"}, 2, "--until: '2026-02-30' is not an ISO date"},
        {{"--result", "fine"}, 2, "--result: 'fine' is not one of"},
        {{"--csv", "--json"}, 2, "excludes"},
        {{"--limit", "0"}, 2, "--limit"},
        {{"--file-sha256", "abc123"}, 2, "--file-sha256: 'abc123' is not a SHA-256"},
        {{"--file-sha256", std::string(63, 'a') + "g"}, 2, "is not a SHA-256"},
        {{"--job-sha256", std::string(65, 'a')}, 2, "--job-sha256: '" + std::string(65, 'a') + "' is not a SHA-256"},
        {{"--unit", ""}, 2, "--unit"},
        {{"--records", junk}, 1, ": not a database"},
        {{"--records", missing, "--csv"}, 0, "nothing recorded yet"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{kUpgradectl, "records"};
        if (c.args[0] != "--records")
            args.insert(args.end(), {"--records", path});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = RunProcess(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args[0] << ": " << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "looking must not create a store";
}
