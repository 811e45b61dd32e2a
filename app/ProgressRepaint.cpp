#include "ProgressRepaint.h"

#include <wx/grid.h>

namespace {
constexpr int kRepaintPeriodMs = 100;
}

ProgressRepaint::ProgressRepaint(wxGrid* grid, int column) : grid_(grid), column_(column) {}

void ProgressRepaint::Set(int row, const wxString& text)
{
    // Most block events leave the percentage shown as it was: nothing to redraw then.
    if (grid_->GetTable()->GetValue(row, column_) == text)
        return;
    grid_->GetTable()->SetValue(row, column_, text);
    waiting_.insert(row);
    if (!IsRunning())
        StartOnce(kRepaintPeriodMs);
}

void ProgressRepaint::Notify()
{
    for (const int row : waiting_)
        if (row < grid_->GetNumberRows())
            grid_->RefreshBlock(row, column_, row, column_);
    waiting_.clear();
}
