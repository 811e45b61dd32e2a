// The Records page on a real display over a store that console runs filled before the window
// opened, and that then stops reading after the page counted its rows: the reason told once
// on the page instead of the store asked again for every cell the grid paints, and the rows
// read afresh on Show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <wx/grid.h>
#include <wx/notebook.h>

#include "RecordsPage.h"
#include "RecordsTable.h"
#include "harness/WindowFixture.h"
#include "records/RecordStore.h"
#include "records/SqliteDatabase.h"

using namespace KelmorToolSet;

namespace {

constexpr int kPortColumn = 1;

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

    std::string store_;
};

}  // namespace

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
