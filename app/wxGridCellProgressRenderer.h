#pragma once
// Draws a progress cell as a bar with its percentage: green while running, blue at 100.
#include <wx/grid.h>

class wxGridCellProgressRenderer : public wxGridCellStringRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxGridCellRenderer* Clone() const override { return new wxGridCellProgressRenderer; }
};
