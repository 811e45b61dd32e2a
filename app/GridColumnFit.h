#pragma once
// A grid's columns as wide as what they show: never narrower than their label, a text every
// row may hold, or the widest value measured so far; the room the columns leave goes to one
// column, so the rows reach the grid's right edge. Values are measured only for the rows
// handed in (a table of a million rows is never read through). GUI thread only.
#include <functional>
#include <vector>

#include <wx/string.h>

class wxGrid;

class GridColumnFit {
public:
    // `grid` outlives this object; `stretchColumn` takes the room left over.
    GridColumnFit(wxGrid* grid, int stretchColumn);

    // Forgets the values measured: each column as wide as its label and `known(col)`.
    void Reset(const std::function<wxString(int col)>& known);
    // Widens the columns to the values of rows `first` to `last` (clipped to the grid's rows).
    void Fit(int first, int last);
    // Sets the widths again for the grid's size now (after it was resized).
    void Apply();
    // The width column `col` needs for what was measured, before any room is added.
    int Needed(int col) const;

private:
    wxGrid* grid_;
    int stretchColumn_;
    std::vector<int> needed_;
};
