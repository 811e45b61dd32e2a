// The Station and Records pages, and what the window records, on a real display over pty
// pairs with simulated receivers: unit after unit on two ports, the rows each attempt leaves
// in the store, the page's counts, the Records page's list and its CSV export against
// upgradectl's; the Upgrade page held off while the station runs; a window that keeps
// answering while a slow key converter runs; a line's log bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <wx/grid.h>
#include <wx/textctrl.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include "RecordsPage.h"
#include "RecordsTable.h"
#include "StationPage.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
#include "harness/StationUnits.h"
#include "harness/WindowFixture.h"
#include "records/RecordStore.h"
#include "support/RunProcess.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;

using windowtest::RunUnits;

namespace {

// Each test sets a real window going over pty pairs, plays the device from the master ends, and
// compares what the grids and status bar show with what a separate reader finds in the store.
// Simulated units and raw writes run on std::async threads while the test thread stays in
// PumpUntil, so the window goes on handling its events. The store path, and any environment
// variable, has to be set before the window opens. The enumerators are used directly as column
// indexes of the station grid, so their order must follow the grid's.
enum StationColumn { kPortColumn, kStateColumn, kProgressColumn, kRateColumn, kOkColumn, kFailedColumn, kLastColumn, kUnitColumn };

// Each test writes a store of its own, named before the window opens it.
class WindowStation : public apptest::WindowFixture {
protected:
    // The path is set here and the window opened later by each test, so a test can still call
    // UseStore again first, as the one with the blocked folder does.
    void SetUp() override
    {
        WindowFixture::SetUp();
        UseStore(Dir().Path("records.sqlite"));
    }
    // Opens a new RecordStore on every call, so the answer is what has reached the store on disk
    // and not what the window holds in memory. The empty query sets no filter.
    std::vector<Record> Rows()
    {
        RecordStore reader(StorePath());
        return reader.Query({});
    }
    wxString StationCell(int row, int col) { return Window().Station().Grid()->GetCellValue(row, col); }
};

}  // namespace

// A true in the RunUnits list marks a unit that fails. Port 0 gets a good unit then a failed one,
// port 1 two good ones: 1 + 2 = 3 good, 1 + 0 = 1 failed, four rows.
TEST_F(WindowStation, TwoPortsUnitAfterUnitCountedRecordedListedAndExportedAsUpgradectlDoes)
{
    OpenWindow(2);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 30000);
    // A file waiting on the Upgrade page must not start on a quiet line while the station has it.
    const apptest::UpgradeFile other = apptest::WriteUpgradeFile(Dir(), "other.rs232", 20000, 1);
    ASSERT_NE(Window().AddUpgradeFile(other.path), -1);

    Window().OpenStation(file.path);
    ASSERT_TRUE(Window().Station().Running()) << Window().Station().NoteText();
    EXPECT_TRUE(Window().Station().FileText().StartsWith("app.rs232: ")) << Window().Station().FileText();
    // Both buttons must be answered by a status text that names the station; the file dialog count
    // staying at 0 shows that neither press got as far as asking for a file.
    for (const int button : {ID_START, ID_RESET}) {
        ClickButton(button);
        EXPECT_TRUE(StatusBarText().Contains("station")) << StatusBarText();
    }
    EXPECT_EQ(Seam().fileDialogs, 0);

    auto first = std::async(std::launch::async, [&] { return RunUnits(Pair(0).master(), file.image, {false, true}); });
    auto second = std::async(std::launch::async, [&] { return RunUnits(Pair(1).master(), file.image, {false, false}); });
    // Waiting 0 s only asks whether the threads are done. Calling get() at this point would block
    // the test thread, and the window would handle no events while the units run.
    ASSERT_TRUE(PumpUntil([&] { return first.wait_for(0s) == std::future_status::ready &&
                                       second.wait_for(0s) == std::future_status::ready; },
                          240s));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    // Four units in a minute or two say nothing of a pace yet: no units per hour.
    ASSERT_TRUE(PumpUntil([&] { return Window().Station().TotalsText() == "OK 3, failed 1"; }))
        << Window().Station().TotalsText();
    EXPECT_EQ(StationCell(0, kPortColumn), wxString::FromUTF8(Pair(0).path()));
    EXPECT_EQ(StationCell(0, kOkColumn), "1");
    EXPECT_EQ(StationCell(0, kFailedColumn), "1");
    EXPECT_EQ(StationCell(1, kOkColumn), "2");
    EXPECT_EQ(StationCell(1, kFailedColumn), "0");
    EXPECT_TRUE(Seam().messages.empty()) << "the Upgrade page's wind-up ran for a station unit";

    ClickButton(ID_STATION_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Window().Station().HoldsLines(); }));
    // The one file is the one put on the Upgrade page before the station opened: the station
    // neither used it up nor added its own file to that list.
    EXPECT_EQ(Window().FileList.Count(), 1u);

    const std::vector<Record> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    for (const Record& row : rows) {
        EXPECT_EQ(row.program, "upgradetool");
        EXPECT_EQ(row.filePath, file.path);
    }

    RecordsPage& records = Window().Records();
    // No Reload is called before this wait, so the page has to pick up the new rows by itself.
    ASSERT_TRUE(PumpUntil([&] { return records.Table().GetNumberRows() == 4; }));
    EXPECT_EQ(records.Table().GetValue(0, 2), wxString::FromUTF8(rows.front().result));
    // The dates are wide enough to take in every row, so port and result do the narrowing: two of
    // the four rows are port 0's, and one of those failed.
    records.SetFilterTexts(wxString::FromUTF8(Pair(0).path()), "failed", "2000-01-01", "2199-12-31");
    ASSERT_TRUE(records.Reload());
    EXPECT_EQ(records.Table().GetNumberRows(), 1);

    // Empty texts lift the result and date limits and leave the port, to match the --port given to
    // upgradectl below. An export still limited to failed rows would hold one row against
    // upgradectl's two, and the comparison would fail.
    records.SetFilterTexts(wxString::FromUTF8(Pair(0).path()), wxEmptyString, wxEmptyString, wxEmptyString);
    // Queued before the click, because the click itself asks for the save path.
    Seam().saveAnswers.push_back(Dir().Path("export.csv"));
    ClickButton(ID_RECORDS_EXPORT);
    std::ifstream exported(Dir().Path("export.csv"), std::ios::binary);
    std::ostringstream csv;
    csv << exported.rdbuf();
    const auto upgradectl = testsupport::RunProcess(
        {UPGRADECTL_PATH, "records", "--records", StorePath(), "--csv", "--port", Pair(0).path()});
    ASSERT_EQ(upgradectl.exitCode, 0) << upgradectl.err;
    EXPECT_EQ(csv.str(), upgradectl.out);
    // Two empty outputs would also compare equal; this makes sure there are rows in them.
    EXPECT_NE(csv.str().find("upgradetool"), std::string::npos);
}

// Labelled slots, a pattern for the unit's own id and a scanned code: the page shows them, the
// unit's row carries all three, and the Records page finds it by unit.
TEST_F(WindowStation, SlotLabelUnitIdAndScannedCodeNameTheUnitsRow)
{
    OpenWindowWithLabels({"slot 1", "slot 2"});
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 8000);
    StationPage& station = Window().Station();
    // The group is left unclosed, so the pattern is invalid and the station must not start. The
    // file stays chosen all the same: once the pattern is corrected, StartStation is called
    // without naming it again.
    station.UnitIdField()->SetValue("Serial: (\\d+");
    Window().OpenStation(file.path);
    EXPECT_FALSE(station.Running());
    EXPECT_TRUE(station.NoteText().Contains("does not compile")) << station.NoteText();
    station.UnitIdField()->SetValue("Serial: (\\d+)");
    ASSERT_TRUE(station.StartStation()) << station.NoteText();
    EXPECT_EQ(StationCell(1, kPortColumn), "slot 2");
    EXPECT_EQ(Window().Grid()->GetRowLabelValue(1), "slot 2") << "the Upgrade page names the port by its slot too";

    // Scans are taken in order: a code that comes before any slot has been named has no port to go
    // to, a slot's label picks the port, and the next code is kept for that port's next unit. The
    // carriage return ending SCAN-9 must not show in the cell.
    station.TakeScan("SCAN-0");
    EXPECT_TRUE(station.NoteText().Contains("no port")) << station.NoteText();
    station.TakeScan("slot 2");
    station.TakeScan("SCAN-9\r");
    EXPECT_EQ(StationCell(1, kUnitColumn), "next SCAN-9");
    // Opening a port drops what waited on it: the receiver greets once the port is armed.
    ASSERT_TRUE(PumpUntil([&] { return StationCell(1, kStateColumn).StartsWith("ready"); }))
        << StationCell(1, kStateColumn);

    auto unit = std::async(std::launch::async, [&] {
        sim::SimOptions options;
        options.expectedImage = file.image;
        options.bootRetry = 300ms;
        options.bootAttempts = 400;
        options.answerTimeout = 10s;
        // The pattern's group captures the digits, so 5150 is what must appear in the unit cell,
        // in place of "next SCAN-9", and in the row's unitId.
        options.greeting = {"Serial: 5150"};
        sim::ReceiverSim receiver(Pair(1).master(), options);
        return receiver.Run().allCorrect;
    });
    ASSERT_TRUE(PumpUntil([&] { return unit.wait_for(0s) == std::future_status::ready; }, 120s));
    EXPECT_TRUE(unit.get());
    ASSERT_TRUE(PumpUntil([&] { return station.TotalsText().StartsWith("OK 1,"); })) << station.TotalsText();
    EXPECT_EQ(StationCell(1, kUnitColumn), "5150");
    ClickButton(ID_STATION_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !station.HoldsLines(); }));

    const std::vector<Record> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].portLabel, "slot 2");
    EXPECT_EQ(rows[0].port, Pair(1).path());
    EXPECT_EQ(rows[0].unitId, "5150");
    EXPECT_EQ(rows[0].scannedCode, "SCAN-9");

    RecordsPage& records = Window().Records();
    // One filter text is matched against both the scanned code and the unit's own id. 4711 belongs
    // to neither and must find nothing, which shows that the filter is not simply ignored.
    for (const auto& [unitFilter, count] : {std::pair{"SCAN-9", 1}, std::pair{"5150", 1}, std::pair{"4711", 0}}) {
        records.SetUnitFilter(unitFilter);
        ASSERT_TRUE(records.Reload());
        EXPECT_EQ(records.Table().GetNumberRows(), count) << unitFilter;
    }
    records.SetUnitFilter("5150");
    ASSERT_TRUE(records.Reload());
    // With a label, the port column reads label=device; the unit column shows the id the unit
    // gave, although a code was scanned too.
    EXPECT_EQ(records.Table().GetValue(0, 1), wxString::FromUTF8("slot 2=" + Pair(1).path()));
    EXPECT_EQ(records.Table().GetValue(0, 3), "5150");
}

TEST_F(WindowStation, UpgradePageAttemptIsRecordedAndListed)
{
    OpenWindow(1);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 20000);
    sim::SimOptions options;
    options.expectedImage = file.image;
    options.bootRetry = 300ms;
    StartReceiver(0, options);
    StartWith(file.path);
    // The result is tested before it is dereferenced, so a receiver that gave none fails the
    // assertion instead of crashing the test.
    const auto run = AwaitReceiver();
    ASSERT_TRUE(run && run->allCorrect);
    ASSERT_TRUE(PumpUntil([&] { return Window().Records().Table().GetNumberRows() == 1; }));

    const std::vector<Record> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].program, "upgradetool");
    EXPECT_EQ(rows[0].result, "ok");
    EXPECT_EQ(rows[0].port, Pair(0).path());
    // A lower bound on purpose: the check holds whether or not bytes beyond the file's own are
    // counted.
    EXPECT_GE(rows[0].bytesSent, 20000);
}

TEST_F(WindowStation, RecordsWaitingForTheCentralDatabaseAreShownWhileItCannotBeReached)
{
    // Nothing listens on the discard port: every try to forward fails at once, rows wait.
    setenv("UPGRADETOOL_CENTRAL", "postgresql://upgradetool@127.0.0.1:9/records?connect_timeout=2", 1);
    OpenWindow(1);
    // The variable is needed only while the window opens. Removing it straight away, before any
    // assertion can leave the test, keeps it from reaching later tests in the same process.
    unsetenv("UPGRADETOOL_CENTRAL");
    ASSERT_EQ(Window().StatusBar()->GetFieldsCount(), 2);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 4000);
    sim::SimOptions options;
    options.expectedImage = file.image;
    options.bootRetry = 300ms;
    StartReceiver(0, options);
    StartWith(file.path);
    const auto run = AwaitReceiver();
    ASSERT_TRUE(run && run->allCorrect);
    // The count is 1 because one upgrade was made. Only the start of the text is compared, as the
    // time that follows differs from run to run.
    EXPECT_TRUE(PumpUntil([&] {
        return Window().StatusBar()->GetStatusText(1).StartsWith("central: 1 record waiting to be sent since ");
    })) << Window().StatusBar()->GetStatusText(1);
}

TEST_F(WindowStation, WithoutAStoreTheWindowSaysSoOnceAndTheStationRefuses)
{
    // A folder that cannot be made, whoever runs the test: a plain file stands in its way.
    Dir().Write("blocker", "");
    // Replaces the path from SetUp. A directory cannot be created beneath a plain file, even by
    // root, whereas taking permissions away would not stop root.
    UseStore(Dir().Path("blocker/records.sqlite"));
    OpenWindow(1);
    EXPECT_TRUE(StatusBarText().StartsWith("Not recording upgrades: ")) << StatusBarText();

    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 2000);
    Window().OpenStation(file.path);
    EXPECT_FALSE(Window().Station().HoldsLines());
    EXPECT_TRUE(Window().Station().NoteText().Contains("unrecorded")) << Window().Station().NoteText();
    // The refusal has to come before the port is opened, so the line must have no thread.
    EXPECT_FALSE(Line(0).HasThread());
}

namespace {

// Notify is called from the event loop on the thread that runs it, so a plain int is enough, and
// the count grows only while events are being dispatched.
class TickCounter : public wxTimer {
public:
    void Notify() override { ++ticks; }
    int ticks = 0;
};

}  // namespace

TEST_F(WindowStation, WindowAnswersWhileASlowKeyConverterRuns)
{
    OpenWindow(1);
    const std::string program = Dir().Path("program");
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(Dir().Path("chosen"));
    const std::string converter = program + "/block2";
    {
        // The inner block closes the stream before the script is run; Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream script(converter);
        // Both names are relative, so the copy works only when the script runs in a directory that
        // holds the key as key.bin. Two seconds leave room for about 40 ticks of 50 ms, of which
        // the test asks for one.
        script << "#!/bin/sh\nsleep 2\ncp key.bin block2.txt\n";
    }
    std::filesystem::permissions(converter, std::filesystem::perms::owner_all);
    Window().AppDirectory = program;
    const std::string key = Dir().Write("chosen/key.bin", std::string(64, 'k'));

    TickCounter counter;
    counter.Start(50);
    // The converter runs within this call, so any tick counted before Stop was handled while
    // StartWith had not yet returned.
    StartWith(key);
    counter.Stop();
    EXPECT_GT(counter.ticks, 0) << "no timer event was handled while the converter ran";
    EXPECT_EQ(StatusBarText(), wxString::FromUTF8(Dir().Path("chosen/key.rs232")));
    EXPECT_TRUE(Seam().messages.empty());
}

TEST_F(WindowStation, LineFedTenMegabytesOfTextKeepsTheNewestMebibyte)
{
    OpenWindow(1);
    ASSERT_TRUE(Line(0).Connect(PostUpgradeEvent));
    const std::string marker = "the last line\n";
    const int fd = Pair(0).master();
    std::atomic<bool> giveUp{false};
    // Writes wait for the line to read, but never past the test's end: the pty never blocks
    // (a line that stopped reading would hold a blocking write for ever), and the give-up flag
    // is looked at between writes.
    const int flags = fcntl(fd, F_GETFL);
    // The old flags are kept so that they can be put back once the writer has finished.
    ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
    auto writeAll = [fd, &giveUp](const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            if (giveUp.load())
                return false;
            pollfd ready{fd, POLLOUT, 0};
            // Waits at most 100 ms for room, which is also about how long it can take to notice
            // giveUp when the line has stopped reading.
            if (poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            // Even after poll reports room, a write may find none or be interrupted; these cases
            // are tried again from the same offset. A short write moves the offset by what was
            // taken, and any other error ends the writer.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    // Each block is 100 lines of 1,000 bytes, and 100 blocks make 10,000,000 bytes; with the 14 of
    // the marker the full count is 10,000,014. A block that was cut short is not counted.
    auto writer = std::async(std::launch::async, [&writeAll, marker] {
        const std::string line = std::string(999, 'x') + "\n";
        std::string block;
        for (int i = 0; i < 100; ++i)
            block += line;
        std::size_t written = 0;
        for (int i = 0; i < 100 && writeAll(block); ++i)
            written += block.size();
        return writeAll(marker) ? written + marker.size() : written;
    });
    // A reference and not a copy, so the condition below sees the log as it grows.
    const std::string& log = GetLineManager().LineInfo(0)->Log;
    const bool ended = PumpUntil(
        [&] { return log.size() >= marker.size() && log.compare(log.size() - marker.size(), marker.size(), marker) == 0; },
        300s);
    // Has to be set before get(): if the line stopped reading, the writer would otherwise poll for
    // ever and get() would never return. When the marker did arrive, the writer has nothing left
    // to send and the flag changes nothing.
    giveUp.store(true);
    const std::size_t written = writer.get();
    fcntl(fd, F_SETFL, flags);
    ASSERT_TRUE(ended) << "the last text did not reach the log; " << written << " bytes were written";
    EXPECT_GE(written, 10'000'000u);
    // About ten times the limit has gone through, so the log must have been cut. It may run over
    // by up to kLogSlack between cuts, but a cut must not take it below kLogLimit.
    EXPECT_GE(log.size(), UpgradeLineInfo::kLogLimit);
    EXPECT_LE(log.size(), UpgradeLineInfo::kLogLimit + UpgradeLineInfo::kLogSlack);
}
