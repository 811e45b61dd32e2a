#include "RowLabelToolTips.h"

#include <wx/grid.h>

void ShowRowLabelToolTips(wxGrid* grid, std::function<wxString(int row)> textOf)
{
    wxWindow* labels = grid->GetGridRowLabelWindow();
    // The label window is the grid's child: the grid outlives this handler.
    labels->Bind(wxEVT_MOTION, [grid, labels, textOf = std::move(textOf)](wxMouseEvent& event) {
        // The labels scroll with the cells, only up and down.
        const int y = grid->CalcUnscrolledPosition(event.GetPosition()).y;
        const int row = grid->YToRow(y);
        const wxString text = row == wxNOT_FOUND ? wxString() : textOf(row);
        // Set only on a change, so that a tip already showing is not taken down and put up again.
        if (text != labels->GetToolTipText()) {
            if (text.empty())
                labels->UnsetToolTip();
            else
                labels->SetToolTip(text);
        }
        event.Skip();  // the grid's own handling of the labels (selecting a row) goes on
    });
}
