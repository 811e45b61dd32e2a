// The window as built, the COM status grid's Used column, and what the progress cells show
// (texts and painted pixels).
#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include "MyGridCellAttrProvider.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "harness/WindowFixture.h"
#include "upgradefile/ForceUpgrade.h"
#include "wxGridCellProgressRenderer.h"

using namespace KelmorToolSet;

namespace {

using apptest::WindowFixture;

// The fixture's extra helper turns UsedLines, which holds line objects, back into row numbers so a
// test can compare it with the ticks in the grid.
class WindowGrid : public WindowFixture {
protected:
    // The lines in UsedLines, by number.
    std::vector<int> UsedLineNumbers()
    {
        std::vector<int> numbers;
        // Matching is by object identity against the line manager, and the numbers come out in the
        // order UsedLines holds its children. A child that is none of the manager's lines adds no
        // number.
        for (const auto& child : Window().UsedLines.Children())
            for (int i = 0; i < GetLineManager().LineCount(); ++i)
                if (child == GetLineManager().Line(i))
                    numbers.push_back(i);
        return numbers;
    }
};

// The attribute the grid hands a cell's renderer: cell, row and column attributes merged by
// the table's provider, defaults filled in. wxGrid keeps the lookup protected; naming it
// through a derived class is the language's way in.
struct GridLookup : wxGrid {
    static wxGridCellAttr* AttrOf(const wxGrid& grid, int row, int col)
    {
        // The declared pointer type picks the (int, int) overload of GetCellAttr. Access is
        // checked against GridLookup, the class named here, yet the pointer's type belongs to
        // wxGrid, so it can be applied to a grid that is not a GridLookup.
        wxGridCellAttr* (wxGrid::*lookup)(int, int) const = &GridLookup::GetCellAttr;
        return (grid.*lookup)(row, col);
    }
};

// Paints cell (row, 1) with `text` into a bitmap of `width` pixels, through the renderer the
// grid's own attribute names.
wxImage PaintProgressCell(wxGrid& grid, int row, const wxString& text, int width = 150, int height = 22)
{
    grid.SetCellValue(row, 1, text);
    // The grid hands out a counted reference to the attribute, and GetRenderer does the same for
    // the renderer. The smart pointers take those references over and release them on return, so
    // neither may be released by hand.
    wxGridCellAttrPtr attr(GridLookup::AttrOf(grid, row, 1));
    wxGridCellRendererPtr renderer(attr->GetRenderer(&grid, row, 1));
    wxBitmap bitmap(width, height, 24);
    {
        // The inner block ends the DC's life before the conversion below: a bitmap must not be
        // still selected into a memory DC when its pixels are read.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxRED_BRUSH);  // anything the renderer leaves unpainted shows red
        dc.Clear();
        // The rectangle is the whole bitmap, so image coordinates equal cell coordinates. The
        // final false paints the cell as unselected, which keeps the selection colour out of the
        // expected backgrounds.
        renderer->Draw(grid, *attr, dc, wxRect(0, 0, width, height), row, 1, false);
    }
    return bitmap.ConvertToImage();
}

wxColour PixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Every pixel of row y between x0 and x1 (exclusive) is `colour`.
::testing::AssertionResult RowSpanIs(const wxImage& image, int y, int x0, int x1, const wxColour& colour)
{
    // The first pixel that differs ends the scan and is named in the failure. Since x1 is
    // excluded, spans 0 to 75 and 75 to 150 meet without overlapping, and an empty span succeeds.
    for (int x = x0; x < x1; ++x)
        if (PixelAt(image, x, y) != colour)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                 << PixelAt(image, x, y).GetAsString(wxC2S_CSS_SYNTAX)
                                                 << ", expected " << colour.GetAsString(wxC2S_CSS_SYNTAX);
    return ::testing::AssertionSuccess();
}

const wxColour kGreen(117, 195, 55);
const wxColour kBlue(0, 0, 255);
// This is the shade odd rows have in the window's own grid. The provider's shade for a cell
// without any attribute is a different one, 222 per channel.
const wxColour kOddRow(230, 230, 230);

}  // namespace

TEST_F(WindowGrid, BuiltWithOneRowPerLineAndTheFirstTicked)
{
    OpenWindow(3);
    UpgradeF& window = Window();
    EXPECT_EQ(window.GetTitle(), " UpgradeTool ");
    EXPECT_EQ(window.RateLabel()->GetLabel(), "BaudRate : 115200");
    EXPECT_EQ(StatusBarText(), "No File");
    EXPECT_TRUE(GetForceUpgrade());
    EXPECT_TRUE(window.IsShown());

    wxGrid* grid = window.Grid();
    ASSERT_EQ(grid->GetNumberRows(), 3);
    ASSERT_EQ(grid->GetNumberCols(), 3);
    const char* labels[] = {"Upgrade Status", "Upgrade Progress", " Used "};
    const int widths[] = {210, 150, 40};
    const bool readOnly[] = {true, true, false};
    for (int col = 0; col < 3; ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(grid->GetColLabelValue(col), labels[col]);
        EXPECT_EQ(grid->GetColSize(col), widths[col]);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(grid->IsReadOnly(row, col), readOnly[col]) << "row " << row;
    }
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // Rows count from 0 but port labels from 1, so row 2 reads "COM3".
        EXPECT_EQ(grid->GetRowLabelValue(row), wxString::Format("COM%d", row + 1));
        EXPECT_EQ(grid->GetRowSize(row), 22);
        EXPECT_EQ(Progress(row), "");
    }
    // The Used column ticks with the toolkit's check box; progress draws as a bar.
    EXPECT_NE(dynamic_cast<wxGridCellBoolEditor*>(wxGridCellEditorPtr(grid->GetCellEditor(0, 2)).get()), nullptr);
    EXPECT_NE(dynamic_cast<wxGridCellProgressRenderer*>(wxGridCellRendererPtr(grid->GetCellRenderer(0, 1)).get()),
              nullptr);

    EXPECT_EQ(Status(0), " press start button to begin ");
    EXPECT_EQ(Used(0), "1");
    // An unticked cell holds the empty string, not "0", and only the ticked row carries a prompt.
    for (int row : {1, 2}) {
        EXPECT_EQ(Status(row), "");
        EXPECT_EQ(Used(row), "");
    }
    EXPECT_EQ(UsedLineNumbers(), std::vector<int>{0});
}

TEST_F(WindowGrid, NoPortsGiveAnEmptyGridAndNoUsedLine)
{
    // With no lines there is no first row to tick, yet the three columns are still created.
    OpenWindow(0);
    EXPECT_EQ(Window().Grid()->GetNumberRows(), 0);
    EXPECT_EQ(Window().Grid()->GetNumberCols(), 3);
    EXPECT_TRUE(Window().UsedLines.Children().empty());
    EXPECT_EQ(StatusBarText(), "No File");
}

TEST_F(WindowGrid, UsedColumnKeepsAtMostOneTickAndUsedLinesFollows)
{
    // These two texts are written when a tick changes. The prompt set at construction has other
    // capitals and spacing, so the expected status shows whether the change was handled or the old
    // text was left.
    const wxString notUsed = "Not used, click used to use this COM.";
    const wxString pressStart = "Press Start button to begin.";
    struct Case {
        const char* what;
        int row, col;
        const char* value;
        std::vector<wxString> used, status;
        std::vector<int> usedLines;
    };
    // In the first case the tick moves from row 0 to row 2: row 0 loses it and gets the "Not used"
    // text, row 2 gets the prompt, and row 1, which had no tick to lose, keeps its empty status.
    // Clearing the only tick leaves no used line, as no other row takes over.
    const Case cases[] = {
        {"ticking another row moves the tick", 2, 2, "1", {"", "", "1"}, {notUsed, "", pressStart}, {2}},
        {"ticking the ticked row again", 0, 2, "1", {"1", "", ""}, {pressStart, "", ""}, {0}},
        {"clearing the only tick", 0, 2, "", {"", "", ""}, {notUsed, "", ""}, {}},
        {"a change in another column is ignored", 1, 0, "typed", {"1", "", ""},
         {" press start button to begin ", "typed", ""}, {0}},
    };
    OpenWindow(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the state after construction: row 0 ticked, the others empty.
        ChangeUsedCell(0, "1");
        // Ticking writes status texts itself, so they are reset after it. In the other order row 0
        // would keep the tick's prompt and the ignored-change case would fail.
        for (int row = 0; row < 3; ++row)
            Window().SetLineStatus(row, row == 0 ? " press start button to begin " : "");

        ChangeUsedCell(c.row, c.value, c.col);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(Used(row), c.used[static_cast<std::size_t>(row)]) << "row " << row;
            EXPECT_EQ(Status(row), c.status[static_cast<std::size_t>(row)]) << "row " << row;
        }
        EXPECT_EQ(UsedLineNumbers(), c.usedLines);
    }
}

TEST_F(WindowGrid, ProgressTextIsPercentOfTheHundredTwentyScale)
{
    // The percentage is cut, not rounded: 110 of 120 is 91.67 and shows "91". Zero gives an empty
    // cell instead of "0", and it comes last so that it has to replace the "100" already there.
    const std::pair<uint32_t, const char*> cases[] = {
        {10, "8"}, {60, "50"}, {110, "91"}, {120, "100"}, {0, ""},
    };
    OpenWindow(1);
    for (const auto& [progress, text] : cases) {
        Window().SetLineProgress(0, progress);
        EXPECT_EQ(Progress(0), text) << "progress " << progress;
    }
}

TEST_F(WindowGrid, ProgressCellPaintsItsBar)
{
    OpenWindow(2);
    wxGrid& grid = *Window().Grid();
    const wxColour evenRow = grid.GetDefaultCellBackgroundColour();
    // The top pixel row stays clear of the centred percentage text.
    const int top = 0;

    {
        SCOPED_TRACE("50 %: green over the left half");
        const wxImage image = PaintProgressCell(grid, 0, "50");
        // Half of the 150 pixels is 75, so pixels 0 to 74 are bar and 75 to 149 background.
        EXPECT_TRUE(RowSpanIs(image, top, 0, 75, kGreen));
        EXPECT_TRUE(RowSpanIs(image, top, 75, 150, evenRow));
        // Row 21 is the last of the 22, so the bar is shown to reach both edges of the cell.
        EXPECT_TRUE(RowSpanIs(image, 21, 0, 75, kGreen));
    }
    {
        SCOPED_TRACE("100 %: blue over the whole cell");
        const wxImage image = PaintProgressCell(grid, 0, "100");
        EXPECT_TRUE(RowSpanIs(image, top, 0, 150, kBlue));
        EXPECT_TRUE(RowSpanIs(image, 21, 0, 150, kBlue));
    }
    // "12x" begins with digits but must not paint a 12 % bar: the whole text has to be a number.
    // Every pixel row is checked here, since no text may be drawn either.
    for (const char* text : {"", "abc", "12x"}) {
        SCOPED_TRACE(std::string("not a number: only the background, '") + text + "'");
        const wxImage image = PaintProgressCell(grid, 0, text);
        for (int y = 0; y < 22; ++y)
            ASSERT_TRUE(RowSpanIs(image, y, 0, 150, evenRow));
    }
    {
        SCOPED_TRACE("odd row: its own shade behind the bar");
        const wxImage empty = PaintProgressCell(grid, 1, "");
        for (int y = 0; y < 22; ++y)
            ASSERT_TRUE(RowSpanIs(empty, y, 0, 150, kOddRow));
        const wxImage half = PaintProgressCell(grid, 1, "50");
        EXPECT_TRUE(RowSpanIs(half, top, 0, 75, kGreen));
        EXPECT_TRUE(RowSpanIs(half, top, 75, 150, kOddRow));
    }
}

TEST_F(WindowGrid, OddRowsAreShadedThroughTheProvider)
{
    // Four rows give two of each parity, so the shading must alternate and not just mark row 1.
    OpenWindow(4);
    wxGrid& grid = *Window().Grid();
    const wxColour evenRow = grid.GetDefaultCellBackgroundColour();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(grid.GetCellBackgroundColour(row, col), row % 2 ? kOddRow : evenRow)
                << "row " << row << " col " << col;

    // A cell that has no attribute at all gets the provider's own odd-row attribute.
    MyGridCellAttrProvider provider;
    // For an even row the provider adds nothing, and null leaves the cell to the grid's defaults.
    EXPECT_EQ(provider.GetAttr(0, 0, wxGridCellAttr::Any), nullptr);
    wxGridCellAttrPtr bare(provider.GetAttr(1, 0, wxGridCellAttr::Any));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetBackgroundColour(), wxColour(222, 222, 222));
}
