#pragma once
// A tool tip over a grid's row labels that speaks of the row under the pointer: a label says
// which row it is, the tip what lies behind it. The grid's own tip (over its cells) is left
// as it is. GUI thread only.
#include <functional>

#include <wx/string.h>

class wxGrid;

// From now on the row label the pointer moves over shows `textOf(row)` as its tip (an empty
// text: none). `textOf` is kept as long as the grid lives.
void ShowRowLabelToolTips(wxGrid* grid, std::function<wxString(int row)> textOf);
