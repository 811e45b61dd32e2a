#pragma once
// Shades the odd rows of the COM status grid so rows are easy to follow across columns.
#include <wx/grid.h>

class MyGridCellAttrProvider : public wxGridCellAttrProvider {
public:
    MyGridCellAttrProvider();
    ~MyGridCellAttrProvider() override;

    // The caller owns one reference to the result (DecRef), as with the base provider.
    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) const override;

private:
    wxGridCellAttr* oddRowAttr_;  // serves odd-row cells that have no attribute at all
};
