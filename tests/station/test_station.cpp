// upgradectl station as a line runs it, the real program over pty pairs with simulated
// receivers: the station's own counts, its JSON records and the store must agree. These are the
// smoke tests; the operator flows themselves (gaps, retries, packages, stalls, scans, a held
// store) run as rows of test_station_flows on lines in memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <map>
#include <sstream>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sim/ReceiverSim.h"
#include "support/ChildProcess.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/JsonLines.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"
#include "upgradefile/PackageFixture.h"
#include "records/Sha256.h"
#include "upgradefile/Rs232Header.h"

using testsupport::ChildProcess;
using testsupport::PtyPair;
using testsupport::RunProcess;
using namespace std::chrono_literals;

using testsupport::JsonLines;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
// Longer than the quiet time after which a station arms a line again (about 6 s), with
// room for a loaded machine: the operator takes a unit off and puts the next one on.
constexpr auto kQuietGap = 12s;

std::string WriteUpgradeFile(const TempDir& dir, std::size_t size)
{
    return testsupport::WriteTestUpgradeFile(
        dir, "app.rs232", size, [](std::size_t i) { return static_cast<char>(i * 13 + 1); }, "V7");
}

sim::SimOptions OneUnit(bool fails)
{
    sim::SimOptions options;
    options.bootRetry = 300ms;
    options.powerCycles = 1;
    options.order = sim::BlockOrder::Random;
    options.answerTimeout = 10s;
    options.result = fails ? sim::ReportedResult::Failure : sim::ReportedResult::Ok;
    return options;
}

// Units one after another on `fd`, a quiet gap between them; true when each saw a correct
// upgrade.
bool RunUnits(int fd, const std::vector<bool>& failing)
{
    bool allCorrect = true;
    for (std::size_t unit = 0; unit < failing.size(); ++unit) {
        if (unit > 0)
            std::this_thread::sleep_for(kQuietGap);
        sim::ReceiverSim receiver(fd, OneUnit(failing[unit]));
        allCorrect = receiver.Run().allCorrect && allCorrect;
    }
    return allCorrect;
}


std::vector<nlohmann::json> RecordsIn(const std::vector<nlohmann::json>& lines)
{
    std::vector<nlohmann::json> records;
    for (const auto& line : lines)
        if (line.contains("record"))
            records.push_back(line["record"]);
    return records;
}

std::vector<nlohmann::json> StoredRecords(const std::string& store)
{
    const auto run = RunProcess({kUpgradectl, "records", "--records", store, "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return JsonLines(run.out);
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// (port, result) -> how many.
std::map<std::pair<std::string, std::string>, int> Tally(const std::vector<nlohmann::json>& records)
{
    std::map<std::pair<std::string, std::string>, int> tally;
    for (const auto& record : records)
        ++tally[{record["port"].get<std::string>(), record["result"].get<std::string>()}];
    return tally;
}

}  // namespace

TEST(Station, UnitAfterUnitOnFourPortsCountsAndRecordsAgree)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 30000);
    const std::string store = dir.Path("records.sqlite");
    std::vector<std::unique_ptr<PtyPair>> ptys;
    for (int i = 0; i < 4; ++i)
        ptys.push_back(std::make_unique<PtyPair>());
    // Two units per port; two of the eight report a failed flash write.
    const std::vector<std::vector<bool>> failing = {{false, false}, {false, true}, {false, false}, {true, false}};
    std::vector<std::future<bool>> receivers;
    for (int i = 0; i < 4; ++i)
        receivers.push_back(std::async(std::launch::async, RunUnits, ptys[i]->master(), failing[i]));

    std::vector<std::string> command = {kUpgradectl, "station", "--json", "--units", "8", "--records", store};
    for (const auto& pty : ptys)
        command.insert(command.end(), {"--port", pty->path()});
    command.push_back(file);
    const auto run = RunProcess(command, {}, 240);

    for (auto& receiver : receivers)
        EXPECT_TRUE(receiver.get()) << "a unit saw a bad upgrade";
    EXPECT_EQ(run.exitCode, 1) << "two units failed\n" << run.err;
    const auto printed = RecordsIn(JsonLines(run.out));
    const auto stored = StoredRecords(store);
    ASSERT_EQ(printed.size(), 8u) << run.out;
    ASSERT_EQ(stored.size(), 8u);
    std::map<std::pair<std::string, std::string>, int> expected;
    for (int i = 0; i < 4; ++i)
        for (bool fails : failing[static_cast<std::size_t>(i)])
            ++expected[{ptys[static_cast<std::size_t>(i)]->path(), fails ? "failed" : "ok"}];
    EXPECT_EQ(Tally(printed), expected);
    EXPECT_EQ(Tally(stored), expected);
    for (const auto& record : stored) {
        EXPECT_EQ(record["program"], "upgradectl");
        EXPECT_EQ(record["file_path"], file);
        EXPECT_EQ(record["software_version"], "V7");
        EXPECT_EQ(record["data_type_name"], "APP");
        EXPECT_EQ(record["file_sha256"].get<std::string>().size(), 64u);
        EXPECT_GE(record["bytes_sent"].get<int64_t>(), 30000);
    }
    EXPECT_NE(run.err.find("totals: OK 6, failed 2"), std::string::npos) << run.err;
    EXPECT_EQ(Count(run.err, ": unit failed: Flash write error (OK "), 2u) << "the receiver's reason\n" << run.err;
}

TEST(Station, RefusesToRunUnrecordedUnlessAskedTo)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 1000);
    PtyPair pty;
    // The store's folder would have to be made inside a regular file.
    const std::string unusable = dir.Write("file", "") + "/records.sqlite";
    const auto refused = RunProcess({kUpgradectl, "station", "--records", unusable, "--port", pty.path(), file});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(unusable), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--no-records"), std::string::npos) << refused.err;

    const auto unrecorded =
        RunProcess({kUpgradectl, "station", "--no-records", "--port", pty.path(), file}, {}, 60, 1500);
    EXPECT_EQ(unrecorded.exitCode, 130) << unrecorded.err;
}

// A mistyped port has never opened: it is not "lost". The station says once that it cannot
// open it and why, and keeps trying quietly, as an adapter may be plugged in later.
TEST(Station, PortThatNeverOpenedIsSaidOnceAsNotThere)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 1000);
    const std::string mistyped = dir.Path("ttyUSB7");
    const auto run = RunProcess({kUpgradectl, "station", "--no-records", "--port", "slot 7=" + mistyped, file}, {}, 60,
                                6000);  // three attempts at least
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_EQ(Count(run.out, "slot 7: cannot open " + mistyped + ": "), 1u) << run.out;
    EXPECT_NE(run.out.find("check --port"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("port lost"), std::string::npos) << run.out;
    EXPECT_EQ(Count(run.out, "slot 7: cannot open the port, trying again"), 1u) << run.out;
}

// Two labelled slots whose receivers greet with their serial numbers, a code scanned for the
// unit on one of them, a package of two entries: every row names its slot and its unit, and
// the store answers by unit.
TEST(Station, RowsNameTheSlotTheUnitItselfAndItsScannedCode)
{
    TempDir dir;
    const auto first = packagetest::MakeEntry("BOOTER", std::string(3000, 'b'), 7, true, "boot.rs232");
    const auto second = packagetest::MakeEntry("APP", std::string(5000, 'a'), 8, false, "app.rs232");
    const std::string package = dir.Write("two.pck", packagetest::BuildPackage({first, second}));
    const std::string store = dir.Path("records.sqlite");

    const auto refused = RunProcess({kUpgradectl, "station", "--unit-id", "Serial: (\\d+", "--records", store, package});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("does not compile"), std::string::npos) << refused.err;

    PtyPair slot1, slot2;
    // The scanner types the slot's label, then the unit's code; a code for no port is refused.
    const std::string scans = dir.Write("scans.txt", "LOOSE-1\nslot 2\nSCAN-77\r\n");
    ChildProcess station({kUpgradectl, "station", "--units", "2", "--json", "--scan", "--records", store, "--unit-id",
                          "Serial: (\\d+)", "--port", "slot 1=" + slot1.path(), "--port", "slot 2=" + slot2.path(),
                          package},
                         {}, dir.Path("station.out"), scans);
    // Opening a port drops what waited on it: the receivers greet once both ports are armed.
    const auto armed = [](const ChildProcess& child) {
        const std::string out = child.Output();
        std::size_t ready = 0;
        for (std::size_t at = out.find("EventReady"); at != std::string::npos; at = out.find("EventReady", at + 1))
            ++ready;
        return ready >= 2 && out.find("code SCAN-77 is for the next unit") != std::string::npos;
    };
    ASSERT_TRUE(WaitFor([&] { return armed(station); }, 60s)) << station.Output();
    const auto unit = [](PtyPair& pty, const std::string& serial) {
        return std::async(std::launch::async, [&pty, serial] {
            sim::SimOptions options = OneUnit(false);
            options.bootAttempts = 400;
            options.powerCycles = 2;  // one power-on per entry, each with its greeting
            options.greeting = {"Serial: " + serial, "Ready"};
            sim::ReceiverSim receiver(pty.master(), options);
            return receiver.Run().allCorrect;
        });
    };
    auto one = unit(slot1, "1001");
    auto two = unit(slot2, "2002");
    EXPECT_TRUE(one.get());
    EXPECT_TRUE(two.get());
    const int exitCode = station.Wait(180);
    const std::string out = station.Output();
    ASSERT_EQ(exitCode, 0) << out;
    EXPECT_NE(out.find("code LOOSE-1 is for no port"), std::string::npos) << out;

    struct Unit {
        std::string label, port;
        nlohmann::json code;
    };
    const std::map<std::string, Unit> units = {{"1001", {"slot 1", slot1.path(), nullptr}},
                                               {"2002", {"slot 2", slot2.path(), "SCAN-77"}}};
    const std::vector<nlohmann::json> stored = StoredRecords(store);
    ASSERT_EQ(stored.size(), 4u) << out;
    for (const auto& row : stored) {
        ASSERT_TRUE(row["unit_id"].is_string()) << row.dump();
        const auto unit = units.find(row["unit_id"].get<std::string>());
        ASSERT_NE(unit, units.end()) << row.dump();
        EXPECT_EQ(row["port_label"], unit->second.label) << row.dump();
        EXPECT_EQ(row["port"], unit->second.port) << row.dump();
        EXPECT_EQ(row["scanned_code"], unit->second.code) << row.dump();
        EXPECT_EQ(row["result"], "ok") << row.dump();
        if (row["entry_index"] == 0) {
            EXPECT_NE(row["receiver_text"].get<std::string>().find("Serial: " + row["unit_id"].get<std::string>()),
                      std::string::npos)
                << "the greeting before the request belongs to the attempt: " << row.dump();
        }
    }
    std::vector<nlohmann::json> printed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '{')
            printed.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(RecordsIn(printed).size(), 4u) << out;
    bool told = false;
    for (const auto& line : printed)
        told = told || (line.value("unit_id", "") == "2002" && line.value("label", "") == "slot 2");
    EXPECT_TRUE(told) << "the unit's id is shown on its port as soon as it is read\n" << out;

    for (const std::string code : {"1001", "SCAN-77"}) {
        const auto byUnit = RunProcess({kUpgradectl, "records", "--records", store, "--json", "--unit", code});
        ASSERT_EQ(byUnit.exitCode, 0) << byUnit.err;
        const std::vector<nlohmann::json> found = JsonLines(byUnit.out);
        ASSERT_EQ(found.size(), 2u) << code << "\n" << byUnit.out;
        for (const auto& row : found)
            EXPECT_EQ(row["port_label"], units.at(row["unit_id"].get<std::string>()).label) << row.dump();
    }

    // The same unit again: the station says it took this file before, and serves it anyway.
    ChildProcess rerun({kUpgradectl, "station", "--units", "1", "--json", "--records", store, "--unit-id",
                        "Serial: (\\d+)", "--port", "slot 1=" + slot1.path(), package},
                       {}, dir.Path("rerun.out"));
    ASSERT_TRUE(WaitFor([&] { return rerun.Output().find("EventReady") != std::string::npos; }, 60s))
        << rerun.Output();
    auto again = unit(slot1, "1001");
    EXPECT_TRUE(again.get());
    EXPECT_EQ(rerun.Wait(180), 0) << rerun.Output();
    EXPECT_NE(rerun.Output().find("slot 1: unit 1001 already took this file at 20"), std::string::npos)
        << rerun.Output();
    EXPECT_EQ(StoredRecords(store).size(), 6u);
}

namespace {

// The JSON objects of a run's output, the rest (messages) left out.
std::vector<nlohmann::json> JsonObjectsIn(const std::string& out)
{
    std::vector<nlohmann::json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '{')
            objects.push_back(nlohmann::json::parse(line));
    return objects;
}

std::string JobText(const std::string& file, const std::string& store, const std::vector<std::pair<std::string, std::string>>& ports,
                    const std::string& extra = "")
{
    std::string text = "name = \"line 4 \xE2\x80\x94 test\"\nfile = \"" + file + "\"\nsha256 = \"" +
                       KelmorToolSet::Sha256::FileHex(file) + "\"\nrecords = \"" + store + "\"\n" + extra;
    for (const auto& [label, port] : ports)
        text += "[[port]]\nlabel = \"" + label + "\"\nport = \"" + port + "\"\n";
    return text;
}

}  // namespace

// A job's retries and fixture health: on one slot a unit fails and asks again at once, is
// served again and counts once, as ok; on the other a unit fails and, with health_after = 1,
// the slot's fixture is to be checked. Every row names the job.
TEST(StationJob, ServesAFailedUnitAgainAndSaysWhenAFixtureKeepsFailing)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 8000);
    const std::string store = dir.Path("records.sqlite");
    PtyPair slotA, slotB;
    const std::string job = dir.Write(
        "line4.toml", JobText(file, store, {{"slot A", slotA.path()}, {"slot B", slotB.path()}},
                              "unit_id = 'S/N: *([0-9A-Z]{8})'\nretries = 1\nhealth_after = 1\nunits = 2\n"));
    ChildProcess station({kUpgradectl, "station", "--json", "--job", job}, {}, dir.Path("station.out"));
    ASSERT_TRUE(WaitFor([&] { return Count(station.Output(), "EventReady") >= 2; }, 60s)) << station.Output();

    auto retried = std::async(std::launch::async, [&slotA] {
        sim::SimOptions failing = OneUnit(true);
        failing.greeting = {"S/N: AAAA0001"};
        const bool first = sim::ReceiverSim(slotA.master(), failing).Run().allCorrect;
        // The loader asks again at once after its failure, and does not greet again.
        const bool second = sim::ReceiverSim(slotA.master(), OneUnit(false)).Run().allCorrect;
        return first && second;
    });
    auto failing = std::async(std::launch::async, [&slotB] {
        sim::SimOptions options = OneUnit(true);
        options.greeting = {"S/N: BBBB0000"};
        return sim::ReceiverSim(slotB.master(), options).Run().allCorrect;
    });
    EXPECT_TRUE(retried.get());
    EXPECT_TRUE(failing.get());
    const int exitCode = station.Wait(240);
    const std::string out = station.Output();
    EXPECT_EQ(exitCode, 1) << out;
    EXPECT_NE(out.find("totals: OK 1, failed 1"), std::string::npos) << out;
    EXPECT_NE(out.find("1 fixture to check"), std::string::npos) << out;

    bool fixtureTold = false;
    for (const auto& object : JsonObjectsIn(out))
        if (object.value("check_fixture", false)) {
            EXPECT_EQ(object["label"], "slot B") << object.dump();
            EXPECT_EQ(object["failed_in_row"], 1) << object.dump();
            fixtureTold = true;
        }
    EXPECT_TRUE(fixtureTold) << out;

    std::map<std::string, std::vector<std::string>> resultsByUnit;
    const std::string jobSha256 = KelmorToolSet::Sha256::FileHex(job);
    const std::vector<nlohmann::json> stored = StoredRecords(store);
    for (auto row = stored.rbegin(); row != stored.rend(); ++row) {
        ASSERT_TRUE((*row)["unit_id"].is_string()) << row->dump();
        resultsByUnit[(*row)["unit_id"].get<std::string>()].push_back((*row)["result"].get<std::string>());
        EXPECT_EQ((*row)["job_name"], "line 4 \xE2\x80\x94 test") << row->dump();
        EXPECT_EQ((*row)["job_sha256"], jobSha256) << row->dump();
    }
    const std::map<std::string, std::vector<std::string>> expected = {
        {"AAAA0001", {"failed", "ok"}}, {"BBBB0000", {"failed"}}};
    EXPECT_EQ(resultsByUnit, expected) << out;

    const auto byJob = RunProcess({kUpgradectl, "records", "--records", store, "--json", "--job-sha256", jobSha256});
    EXPECT_EQ(JsonLines(byJob.out).size(), 3u) << byJob.err;
}

// The job's file must be exactly the one it names: a file that does not match is refused
// with both hashes, and one replaced while the station runs stops it arming any unit.
TEST(StationJob, ServesOnlyTheFileTheJobNames)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 8000);
    const std::string store = dir.Path("records.sqlite");
    PtyPair slot;
    const std::string job = dir.Write("job.toml", JobText(file, store, {{"slot 1", slot.path()}}));
    const std::string expected = KelmorToolSet::Sha256::FileHex(file);

    ChildProcess station({kUpgradectl, "station", "--job", job}, {}, dir.Path("station.out"));
    ASSERT_TRUE(WaitFor([&] { return station.Output().find("slot 1: ready: switch the receiver on") != std::string::npos; }, 60s))
        << station.Output();
    sim::SimOptions first = OneUnit(false);
    EXPECT_TRUE(sim::ReceiverSim(slot.master(), first).Run().allCorrect);
    ASSERT_TRUE(WaitFor([&] { return StoredRecords(store).size() == 1; }, 60s)) << station.Output();

    // Someone copies another build over the file while the line runs.
    dir.Write("app.rs232", "not the firmware the job names");
    const std::string replaced = KelmorToolSet::Sha256::FileHex(file);
    const std::string said = "app.rs232 has SHA-256 " + replaced + ", the job expects " + expected;
    ASSERT_TRUE(WaitFor([&] { return station.Output().find(said) != std::string::npos; }, 60s)) << station.Output();
    sim::SimOptions next = OneUnit(false);
    next.bootAttempts = 10;  // about three seconds of asking
    EXPECT_FALSE(sim::ReceiverSim(slot.master(), next).Run().allCorrect) << "the next unit was served";
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(60), 130) << station.Output();
    EXPECT_EQ(StoredRecords(store).size(), 1u) << station.Output();

    // Started on the wrong file, the job sends nothing at all.
    const auto refused = RunProcess({kUpgradectl, "station", "--job", job});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
}
