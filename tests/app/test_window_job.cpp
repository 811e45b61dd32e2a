// The window locked to a station job (`upgradetool --job`), on a real display over pty pairs
// with simulated receivers: nothing that changes what is loaded or where is there to reach;
// the job's file is served, unit after unit, under the job's name, its fixtures watched (the
// row amber, then green after a good unit); a file that is not the one the job names, at the
// start or swapped while running, serves nobody and the status bar says so with both hashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/notebook.h>

#include "StationPage.h"
#include "LineColours.h"
#include "engine/UpgradeLine.h"
#include "harness/StationUnits.h"
#include "harness/WindowFixture.h"
#include "records/RecordStore.h"
#include "records/Sha256.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;

using windowtest::RunUnits;

namespace {

enum StationColumn { kPortColumn, kStateColumn };

const char kJobName[] = "Line 3 evening";

// The labels of every button anywhere in `window`.
void CollectButtons(wxWindow* window, std::vector<wxString>& labels)
{
    if (auto* button = dynamic_cast<wxButton*>(window))
        labels.push_back(button->GetLabel());
    for (wxWindow* child : window->GetChildren())
        CollectButtons(child, labels);
}

class WindowJob : public apptest::WindowFixture {
protected:
    // A job over `ports` new pty pairs, slots "slot 1", "slot 2"…, loading `file` (beside the
    // job) that must hash to `sha256`, recording into the job's own store; `more` adds keys.
    std::string WriteJob(const std::string& file, const std::string& sha256, std::size_t ports,
                         const std::string& more = "")
    {
        std::string text = std::string("name = \"") + kJobName + "\"\nfile = \"" + file + "\"\nsha256 = \"" + sha256 +
                           "\"\nrecords = \"job.sqlite\"\n" + more;
        const std::vector<std::string> paths = MakePorts(ports);
        for (std::size_t i = 0; i < paths.size(); ++i)
            text += "[[port]]\nlabel = \"slot " + std::to_string(i + 1) + "\"\nport = \"" + paths[i] + "\"\n";
        return Dir().Write("line3.toml", text);
    }
    wxString StationCell(int row, int col) { return Window().Station().Grid()->GetCellValue(row, col); }
    wxColour RowColour(int row) { return Window().Station().Grid()->GetCellBackgroundColour(row, kStateColumn); }
};

}  // namespace

TEST_F(WindowJob, LockedWindowServesTheJobsFileUnderItsNameAndWatchesFixturesAndTheFile)
{
    // Rows go where the job says, not where the environment points.
    UseStore(Dir().Path("not-the-jobs.sqlite"));
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 8000);
    const std::string sha256 = Sha256::FileHex(file.path);
    const std::string job = WriteJob("app.rs232", sha256, 2, "unit_id = \"Serial: (\\\\d+)\"\nhealth_after = 1\n");
    OpenJobWindow(job);

    // Locked: the Station and Records pages only, no button but the Records page's Show, no
    // menu, no unit-id field; the station runs on the job's slots.
    std::vector<wxString> pages;
    for (std::size_t i = 0; i < Window().Notebook()->GetPageCount(); ++i)
        pages.push_back(Window().Notebook()->GetPageText(i));
    EXPECT_EQ(pages, (std::vector<wxString>{"Station", "Records"}));
    std::vector<wxString> buttons;
    CollectButtons(&Window(), buttons);
    EXPECT_EQ(buttons, std::vector<wxString>{"Show"});
    EXPECT_EQ(Window().GetMenuBar()->GetMenuCount(), 0u);
    StationPage& station = Window().Station();
    EXPECT_EQ(station.UnitIdField(), nullptr);
    EXPECT_EQ(station.JobText(), wxString::FromUTF8(std::string(kJobName) + "\nSoftware V1.0    SHA-256 " +
                                                    sha256.substr(0, 8)));
    ASSERT_TRUE(station.Running()) << station.NoteText() << " / " << StatusBarText();
    EXPECT_EQ(StationCell(1, kPortColumn), "slot 2");
    const wxColour plain = RowColour(1);

    // A failed unit makes slot 2's fixture suspect (health_after = 1); the next unit's success
    // clears it.
    auto units = std::async(std::launch::async, [&] { return RunUnits(Pair(1).master(), file.image, {true, false}, "515"); });
    ASSERT_TRUE(PumpUntil([&] { return StationCell(1, kStateColumn).StartsWith("check the fixture: 1 failed in a row"); },
                          120s))
        << StationCell(1, kStateColumn);
    EXPECT_EQ(RowColour(1), RowColoursOf(KelmorToolSet::LineColour::Fixture).background);
    EXPECT_NE(RowColour(0), RowColoursOf(KelmorToolSet::LineColour::Fixture).background);
    EXPECT_TRUE(PumpUntil([&] { return station.TotalsText().EndsWith(", 1 fixture to check"); }))
        << station.TotalsText();
    ASSERT_TRUE(PumpUntil([&] { return units.wait_for(0s) == std::future_status::ready; }, 120s));
    EXPECT_TRUE(units.get());
    ASSERT_TRUE(PumpUntil([&] { return station.TotalsText().StartsWith("OK 1, failed 1"); })) << station.TotalsText();
    EXPECT_FALSE(StationCell(1, kStateColumn).Contains("fixture")) << StationCell(1, kStateColumn);
    // No longer amber: green, for the unit that went well.
    EXPECT_NE(RowColour(1), plain);
    EXPECT_EQ(RowColour(1), RowColoursOf(KelmorToolSet::LineColour::Ok).background);

    const std::vector<Record> rows = RecordStore(Dir().Path("job.sqlite")).Query({});
    ASSERT_EQ(rows.size(), 2u);
    for (const Record& row : rows) {
        EXPECT_EQ(row.portLabel, "slot 2");
        EXPECT_EQ(row.fileSha256, sha256);
        EXPECT_EQ(row.jobName, kJobName);
        EXPECT_EQ(row.jobSha256, Sha256::FileHex(job));
    }
    EXPECT_EQ(rows[0].unitId, "5151");
    EXPECT_EQ(rows[0].result, "ok");
    EXPECT_FALSE(std::filesystem::exists(StorePath()));

    // Someone replaces the file under the running line: every port is held with the reason,
    // and the status bar names both hashes.
    const apptest::UpgradeFile swapped = apptest::WriteUpgradeFile(Dir(), "app.rs232", 9000, 1);
    const std::string swappedSha256 = Sha256::FileHex(swapped.path);
    ASSERT_TRUE(PumpUntil([&] {
        return StationCell(0, kStateColumn).StartsWith("held") && StationCell(1, kStateColumn).StartsWith("held");
    })) << StationCell(0, kStateColumn) << " / " << StationCell(1, kStateColumn);
    EXPECT_TRUE(StationCell(1, kStateColumn).Contains(swappedSha256)) << StationCell(1, kStateColumn);
    EXPECT_TRUE(StatusBarText().Contains(swappedSha256) && StatusBarText().Contains(sha256)) << StatusBarText();
}

TEST_F(WindowJob, FileThatIsNotTheJobsArmsNothingAndTheStatusBarNamesBothHashes)
{
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 4000);
    const std::string actual = Sha256::FileHex(file.path);
    const std::string meant = "the file the engineer meant";
    const std::string expected = Sha256::Hex(meant.data(), meant.size());
    OpenJobWindow(WriteJob("app.rs232", expected, 2));

    StationPage& station = Window().Station();
    EXPECT_FALSE(station.HoldsLines());
    for (int line = 0; line < 2; ++line) {
        EXPECT_FALSE(Line(line).HasThread()) << "port " << line << " was opened";
        EXPECT_EQ(StationCell(line, kStateColumn), "not armed");
    }
    EXPECT_TRUE(StatusBarText().Contains(actual) && StatusBarText().Contains(expected)) << StatusBarText();
    // The header names what the job expects; no software is known of a file never loaded.
    EXPECT_TRUE(station.JobText().EndsWith("SHA-256 " + expected.substr(0, 8))) << station.JobText();
}
