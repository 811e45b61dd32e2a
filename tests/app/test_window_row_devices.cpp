// The Upgrade page's rows keep their labels (COM1, COM2, ... by position); the tip over a
// row's label names the device that row's line opens.
#include <gtest/gtest.h>

#include <wx/grid.h>

#include "harness/WindowFixture.h"

namespace {

using apptest::WindowFixture;

class WindowRowDevices : public WindowFixture {
protected:
    // The pointer moves over row `row`'s label, as the display reports it to the label window.
    wxString TipOverRowLabel(int row)
    {
        wxGrid* grid = Window().Grid();
        wxWindow* labels = grid->GetGridRowLabelWindow();
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetEventObject(labels);
        const wxRect cell = grid->CellToRect(row, 0);
        motion.SetPosition(wxPoint(10, cell.GetY() + cell.GetHeight() / 2));
        labels->HandleWindowEvent(motion);
        return labels->GetToolTipText();
    }
};

TEST_F(WindowRowDevices, ARowLabelsTipNamesItsDeviceAndTheLabelStays)
{
    OpenWindow(3);
    wxGrid* grid = Window().Grid();
    for (int row : {2, 0, 1}) {
        const wxString label = wxString::Format("COM%d", row + 1);
        EXPECT_EQ(grid->GetRowLabelValue(row), label);
        EXPECT_EQ(TipOverRowLabel(row), label + ": " + wxString::FromUTF8(Pair(row).path()));
    }
    // The cells keep the grid's own tip.
    EXPECT_EQ(grid->GetToolTipText(),
              "the information about com status,  process of upgrade, you need select Used for use this COM.");
}

}  // namespace
