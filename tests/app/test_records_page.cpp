// The Records page on a real display over a store that console runs filled before the window
// opened: columns as wide as what they show, the receiver's text of the selected row, a filter
// that does not read marked while the rows keep the one before, and a store that stops reading
// after the page counted its rows (the reason told once instead of the store asked again for
// every cell the grid paints, and the rows read afresh on Show); Report… writing the line
// report of the rows shown, whole, before anything opens it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <wx/datetime.h>
#include <wx/grid.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "RecordsPage.h"
#include "RecordsTable.h"
#include "harness/WindowFixture.h"
#include "records/RecordStore.h"
#include "records/SqliteDatabase.h"

using namespace KelmorToolSet;

namespace {

constexpr int kPortColumn = 1;

// One attempt as a console run writes it.
struct Attempt {
    std::string port;
    AttemptResult result = AttemptResult::Ok;
    std::string receiverText;
    std::string filePath = "/srv/files/app.rs232";
};

// Each test has a store of its own, named before the window opens it.
class RecordsPageTest : public apptest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        store_ = Dir().Path("records.sqlite");
        UseStore(store_);
    }

    // `count` finished attempts written as upgradectl writes them; the newest is on
    // "port-<count - 1>".
    void WriteRows(int count)
    {
        RecordStoreOptions options;
        options.program = "upgradectl";
        RecordStore store(store_, options);
        for (int i = 0; i < count; ++i) {
            AttemptStart start;
            start.port = "port-" + std::to_string(i);
            start.filePath = "/srv/files/app.rs232";
            start.softwareVersion = "1.0";
            start.dataTypeName = "APP";
            AttemptEnd end;
            end.bytesSent = 1000 + i;
            store.Finish(store.Begin(start), end);
        }
    }

    // The attempts in order, the last one the newest (the grid's first row).
    void WriteAttempts(const std::vector<Attempt>& attempts)
    {
        RecordStoreOptions options;
        options.program = "upgradectl";
        RecordStore store(store_, options);
        for (const Attempt& attempt : attempts) {
            AttemptStart start;
            start.port = attempt.port;
            start.filePath = attempt.filePath;
            start.softwareVersion = "1.0";
            start.dataTypeName = "APP";
            AttemptEnd end;
            end.result = attempt.result;
            end.receiverText = attempt.receiverText;
            end.bytesSent = 4096;
            store.Finish(store.Begin(start), end);
        }
    }

    // What the grid asks of its table while it paints rows `first` to `last`: every cell.
    void PaintRows(int first, int last)
    {
        wxGrid* grid = Window().Records().Grid();
        for (int row = first; row <= last; ++row)
            for (int col = 0; col < grid->GetNumberCols(); ++col)
                grid->GetCellValue(row, col);
    }

    void ShowRecordsPage()
    {
        RecordsPage& page = Window().Records();
        wxNotebook* notebook = static_cast<wxNotebook*>(page.GetParent());
        notebook->SetSelection(static_cast<size_t>(notebook->FindPage(&page)));
        page.Grid()->Refresh();
        page.Grid()->Update();
        Pump();
    }

    // The width a cell text takes in the grid's cell font.
    static int TextWidth(wxGrid* grid, const wxString& text)
    {
        int width = 0;
        int height = 0;
        const wxFont font = grid->GetDefaultCellFont();
        grid->GetGridWindow()->GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
        return width;
    }

    std::string store_;
};

// TMPDIR pointed at a folder of the test's own while it lives.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const std::string& path) : path_(path)
    {
        if (const char* before = std::getenv("TMPDIR"))
            before_ = before;
        std::filesystem::create_directories(path);
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolderAt()
    {
        if (before_)
            setenv("TMPDIR", before_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::string path_;
    std::optional<std::string> before_;
};

// Stands in for the browser: what it was handed, and what the file held at that moment.
struct OpenedReports {
    std::vector<std::string> paths;
    std::vector<std::string> contents;

    RecordsPage::ReportOpener Opener()
    {
        return [this](const std::string& path) {
            paths.push_back(path);
            std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            contents.push_back(text.str());
            return true;
        };
    }
};

}  // namespace

TEST_F(RecordsPageTest, EveryColumnIsAsWideAsItsLongestValueAndTheGridFillsThePage)
{
    WriteAttempts({{"/dev/ttyUSB0", AttemptResult::Interrupted, "", "/srv/files/a/very/long/folder/name/main-board-app.rs232"},
                   {"rfc2217://fixture-7.example:4001", AttemptResult::PortLost, ""},
                   {"/dev/ttyUSB1", AttemptResult::Ok, ""}});
    OpenWindow(1);
    Window().SetSize(570, 470);
    ShowRecordsPage();
    wxGrid* grid = Window().Records().Grid();
    ASSERT_EQ(grid->GetNumberRows(), 3);
    ASSERT_EQ(grid->GetCellValue(2, 2), "interrupted");

    for (int col = 0; col < grid->GetNumberCols(); ++col) {
        // The labels' own font may be wider than the cells'.
        int labelWidth = 0;
        int labelHeight = 0;
        const wxFont labelFont = grid->GetLabelFont();
        grid->GetGridWindow()->GetTextExtent(grid->GetColLabelValue(col), &labelWidth, &labelHeight, nullptr, nullptr,
                                             &labelFont);
        EXPECT_GT(grid->GetColSize(col), labelWidth) << "column " << col << " cuts its label " << grid->GetColLabelValue(col);
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            EXPECT_GT(grid->GetColSize(col), TextWidth(grid, grid->GetCellValue(row, col)))
                << "column " << col << " cuts " << grid->GetCellValue(row, col);
    }

    // The grid takes the page's width, the rows reach its right edge, and the receiver's pane
    // has room below it, at the window's smallest size too.
    const RecordsPage& page = Window().Records();
    EXPECT_GE(grid->GetSize().x, page.GetClientSize().x - 12);
    int columns = 0;
    for (int col = 0; col < grid->GetNumberCols(); ++col)
        columns += grid->GetColSize(col);
    EXPECT_GE(columns + 40, grid->GetClientSize().x);
    EXPECT_GT(grid->GetSize().y, 40);
    EXPECT_GT(page.ReceiverText()->GetSize().y, 30);
    EXPECT_LE(page.ReceiverText()->GetRect().GetBottom(), page.GetClientSize().y);
}

TEST_F(RecordsPageTest, SelectingARowShowsWhatItsReceiverPrintedNewestLinesLast)
{
    std::string longText;
    for (int line = 1; line <= 200; ++line)
        longText += "boot line " + std::to_string(line) + "\r\n";
    longText += "\x1b[31mUpgrade Failure!\x1b[0m\r\x07\xff\\end";
    WriteAttempts({{"/dev/ttyUSB0", AttemptResult::Failed, longText}, {"/dev/ttyUSB1", AttemptResult::Ok, "Upgrade OK!\n"}});
    OpenWindow(1);
    ShowRecordsPage();
    RecordsPage& page = Window().Records();
    wxGrid* grid = page.Grid();
    ASSERT_EQ(grid->GetNumberRows(), 2);

    grid->GoToCell(1, 0);
    Pump();
    const wxString shown = page.ReceiverText()->GetValue();
    EXPECT_TRUE(shown.StartsWith("boot line 1\nboot line 2\n")) << shown.Left(40);
    // Escapes and stray bytes cannot drive the pane: they are shown, not obeyed.
    EXPECT_TRUE(shown.EndsWith("boot line 200\n\\x1B[31mUpgrade Failure!\\x1B[0m\n\\x07\\xFF\\x5Cend")) << shown.Right(80);
    EXPECT_EQ(page.ReceiverText()->GetInsertionPoint(), page.ReceiverText()->GetLastPosition())
        << "the newest lines are where the pane stands";

    grid->GoToCell(0, 0);
    Pump();
    EXPECT_EQ(page.ReceiverText()->GetValue(), "Upgrade OK!\n");

    // A unit finishes meanwhile: its row comes in on top, the attempt read stays selected.
    grid->GoToCell(1, 0);
    WriteAttempts({{"/dev/ttyUSB2", AttemptResult::Ok, "newest\n"}});
    page.RowsChanged();
    ASSERT_TRUE(PumpUntil([&] { return grid->GetNumberRows() == 3; }));
    EXPECT_EQ(grid->GetGridCursorRow(), 2);
    EXPECT_TRUE(page.ReceiverText()->GetValue().StartsWith("boot line 1\n"));
}

TEST_F(RecordsPageTest, AFilterThatDoesNotReadIsMarkedAndTheRowsKeepTheFilterBefore)
{
    WriteAttempts({{"/dev/ttyUSB0", AttemptResult::Ok, ""},
                   {"/dev/ttyUSB0", AttemptResult::Failed, ""},
                   {"/dev/ttyUSB1", AttemptResult::Failed, ""}});
    OpenWindow(1);
    RecordsPage& page = Window().Records();
    EXPECT_EQ(page.ShownFilterText(), "Showing: every record");
    page.SetFilterTexts("", "failed", "2000-01-01", "");
    ASSERT_TRUE(page.Reload());
    ASSERT_EQ(page.Table().GetNumberRows(), 2);
    const wxString shown = page.ShownFilterText();
    EXPECT_EQ(shown, "Showing: result failed, from 2000-01-01");
    const wxColour unmarked = page.UntilField()->GetBackgroundColour();

    struct Case {
        const char* since;
        const char* until;
        wxTextCtrl* (RecordsPage::*marked)() const;
        wxTextCtrl* (RecordsPage::*clear)() const;
    };
    for (const Case& bad : {Case{"yesterday", "", &RecordsPage::SinceField, &RecordsPage::UntilField},
                            Case{"2000-01-01", "2026-12-15T25:00", &RecordsPage::UntilField, &RecordsPage::SinceField}}) {
        page.SetFilterTexts("", "any result", bad.since, bad.until);
        ClickButton(ID_RECORDS_SHOW);
        wxTextCtrl* field = (page.*bad.marked)();
        EXPECT_NE(field->GetBackgroundColour(), unmarked) << bad.since << " " << bad.until;
        EXPECT_TRUE(field->GetToolTipText().Contains("is not an ISO date")) << field->GetToolTipText();
        EXPECT_EQ((page.*bad.clear)()->GetBackgroundColour(), unmarked);
        EXPECT_EQ(page.Table().GetNumberRows(), 2) << "the rows keep the filter that read";
        EXPECT_EQ(page.ShownFilterText(), shown);
        EXPECT_TRUE(page.CountText().StartsWith("2 records")) << page.CountText();
        EXPECT_TRUE(page.CountText().Contains("not applied")) << page.CountText();

        // A unit finishing meanwhile refreshes the rows under the filter shown, not the fields'.
        page.RowsChanged();
        Pump();
        EXPECT_EQ(page.Table().GetNumberRows(), 2);
    }

    page.SetFilterTexts("", "any result", "2000-01-01", "");
    ClickButton(ID_RECORDS_SHOW);
    EXPECT_EQ(page.SinceField()->GetBackgroundColour(), unmarked);
    EXPECT_EQ(page.UntilField()->GetBackgroundColour(), unmarked);
    EXPECT_FALSE(page.UntilField()->GetToolTipText().Contains("is not an ISO date"));
    EXPECT_EQ(page.Table().GetNumberRows(), 3);
    EXPECT_EQ(page.ShownFilterText(), "Showing: from 2000-01-01");
    EXPECT_EQ(page.CountText(), "3 records");
}

TEST_F(RecordsPageTest, RowsThatCannotBeReadAreToldOnceAndAskedForAgainOnlyOnShow)
{
    const int rows = RecordsTable::kPageRows + 50;
    WriteRows(rows);
    OpenWindow(1);
    RecordsPage& page = Window().Records();
    ASSERT_EQ(page.CountText(), wxString::Format("%d records", rows));

    // Another program takes the rows away after the page counted them.
    SqliteDatabase other(store_, 5000);
    other.Execute("ALTER TABLE upgrades RENAME TO upgrades_away");
    ShowRecordsPage();
    PaintRows(0, rows - 1);
    EXPECT_EQ(page.Grid()->GetCellValue(rows - 1, kPortColumn), "");
    ASSERT_TRUE(PumpUntil([&] { return page.CountText().StartsWith("cannot read the records store "); }))
        << page.CountText();
    EXPECT_TRUE(page.CountText().Contains(wxString::FromUTF8(store_))) << page.CountText();

    // Readable again, but the page does not ask for every cell it paints: only a Show does.
    other.Execute("ALTER TABLE upgrades_away RENAME TO upgrades");
    PaintRows(0, rows - 1);
    EXPECT_EQ(page.Grid()->GetCellValue(rows - 1, kPortColumn), "");
    Pump();
    EXPECT_TRUE(page.CountText().StartsWith("cannot read the records store ")) << page.CountText();

    ClickButton(ID_RECORDS_SHOW);
    EXPECT_EQ(page.CountText(), wxString::Format("%d records", rows));
    EXPECT_EQ(page.Grid()->GetCellValue(rows - 1, kPortColumn), "port-0");
    EXPECT_EQ(page.Grid()->GetCellValue(0, kPortColumn), wxString::Format("port-%d", rows - 1));
}

TEST_F(RecordsPageTest, ReportIsWrittenWholeToTheTemporaryFolderAndHandedToTheBrowser)
{
    WriteAttempts({{"/dev/ttyUSB0", AttemptResult::Ok, ""},
                   {"/dev/ttyUSB1", AttemptResult::Failed, "Flash write error\n"},
                   {"/dev/ttyUSB1", AttemptResult::Ok, ""}});
    const TemporaryFolderAt temporary(Dir().Path("tmp"));
    OpenWindow(1);
    RecordsPage& page = Window().Records();
    OpenedReports opened;
    page.SetReportOpener(opened.Opener());
    // No time named: the last day, which holds every row just written.
    page.SetFilterTexts("/dev/ttyUSB1", "", "", "");

    ClickButton(ID_RECORDS_REPORT);
    EXPECT_TRUE(Seam().messages.empty()) << Seam().messages.front().text;
    ASSERT_EQ(opened.paths.size(), 1u);
    const std::filesystem::path path = std::filesystem::u8path(opened.paths[0]);
    EXPECT_EQ(std::filesystem::canonical(path.parent_path()), std::filesystem::canonical(Dir().Path("tmp")));
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(upgradetool-report-\d{8}-\d{6}\.html)")))
        << path.filename();
    EXPECT_EQ(opened.contents[0].rfind("<!DOCTYPE html", 0), 0u) << opened.contents[0].substr(0, 80);
    EXPECT_NE(opened.contents[0].find("</html>"), std::string::npos) << "handed over before it was written whole";
    EXPECT_EQ(temporary.Files(), std::vector<std::string>{path.filename().string()}) << "a part file was left behind";
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600)) << "others may read it";
    EXPECT_EQ(StatusBarText(), "Report written to " + wxString::FromUTF8(opened.paths[0]));
    // The rows of the port the page shows, and none of the other's.
    EXPECT_NE(opened.contents[0].find("ttyUSB1"), std::string::npos);
    EXPECT_EQ(opened.contents[0].find("ttyUSB0"), std::string::npos) << "the report ignored the page's filter";
}

// Another account knows when the operator makes reports and what they are called: it plants
// links under the coming names to a file of the operator's, and a file of its own under the
// name the page used to write aside. Nothing is written through them.
TEST_F(RecordsPageTest, ReportGoesIntoANewFileOfItsOwnWhateverWasPlantedInTheTemporaryFolder)
{
    WriteAttempts({{"/dev/ttyUSB0", AttemptResult::Ok, ""}});
    const TemporaryFolderAt temporary(Dir().Path("tmp"));
    const std::string precious = Dir().Write("precious.txt", "the operator's own file");
    std::vector<std::string> planted;
    const wxDateTime now = wxDateTime::Now();
    for (int second = -1; second <= 10; ++second) {
        const wxString stamp = (now + wxTimeSpan::Seconds(second)).Format(wxT("%Y%m%d-%H%M%S"));
        const std::string name = "upgradetool-report-" + stamp.utf8_string() + ".html";
        std::filesystem::create_symlink(precious, Dir().Path("tmp/" + name));
        std::filesystem::create_symlink(precious, Dir().Path("tmp/" + name + ".part"));
        planted.push_back(name);
    }
    OpenWindow(1);
    RecordsPage& page = Window().Records();
    OpenedReports opened;
    page.SetReportOpener(opened.Opener());

    ClickButton(ID_RECORDS_REPORT);
    EXPECT_TRUE(Seam().messages.empty()) << Seam().messages.front().text;
    ASSERT_EQ(opened.paths.size(), 1u);
    const std::filesystem::path path = std::filesystem::u8path(opened.paths[0]);
    EXPECT_FALSE(std::filesystem::is_symlink(path)) << path;
    EXPECT_EQ(std::filesystem::canonical(path.parent_path()), std::filesystem::canonical(Dir().Path("tmp")));
    EXPECT_TRUE(std::regex_match(path.filename().string(),
                                 std::regex(R"(upgradetool-report-\d{8}-\d{6}-[A-Za-z0-9]{6}\.html)")))
        << path.filename();
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
    EXPECT_NE(opened.contents[0].find("</html>"), std::string::npos);
    std::ifstream in(precious);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "the operator's own file")
        << "written through a planted link";
    EXPECT_EQ(temporary.Files().size(), 2 * planted.size() + 1);
}

// The window's Export is the same CSV as the command line's: what a receiver printed stays data.
TEST_F(RecordsPageTest, ExportKeepsATextAFormulaCouldStartWithAsData)
{
    WriteAttempts({{"/dev/ttyUSB0", AttemptResult::Failed, "=HYPERLINK(\"http://example.invalid/\",\"x\")"}});
    OpenWindow(1);
    const std::string path = Dir().Path("export.csv");
    ASSERT_TRUE(Window().Records().ExportCsv(path));
    std::ifstream in(path, std::ios::binary);
    const std::string csv(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"http://example.invalid/\"\",\"\"x\"\")\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",0,-1,"), std::string::npos) << "entry_index and entry_id stay numbers: " << csv;
}

TEST_F(RecordsPageTest, ReportOfAStoreThatCannotBeReadSaysWhyAndOpensNothing)
{
    WriteAttempts({{"/dev/ttyUSB0", AttemptResult::Ok, ""}});
    const TemporaryFolderAt temporary(Dir().Path("tmp"));
    OpenWindow(1);
    RecordsPage& page = Window().Records();
    OpenedReports opened;
    page.SetReportOpener(opened.Opener());
    // Another program takes the rows away after the page opened the store.
    SqliteDatabase other(store_, 5000);
    other.Execute("ALTER TABLE upgrades RENAME TO upgrades_away");

    EXPECT_EQ(page.WriteReport(), "");
    ASSERT_EQ(Seam().messages.size(), 1u);
    EXPECT_EQ(Seam().messages[0].caption, "Report");
    EXPECT_FALSE(Seam().messages[0].text.empty());
    EXPECT_TRUE(opened.paths.empty());
    EXPECT_TRUE(temporary.Files().empty());
}
