#pragma once
// Draws a progress cell as a bar with its percentage: green while running, blue at 100; a row
// may have its bar drawn in a colour of its own (the Station page's failed unit in red).
#include <map>

#include <wx/grid.h>

class wxGridCellProgressRenderer : public wxGridCellStringRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxGridCellRenderer* Clone() const override;

    // `row`'s bar in `colour` from now on; an invalid colour gives it the usual colours back.
    // The caller refreshes the cell.
    void SetBarColour(int row, const wxColour& colour);

private:
    std::map<int, wxColour> barColours_;
};
