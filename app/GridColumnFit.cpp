#include "GridColumnFit.h"

#include <algorithm>

#include <wx/grid.h>
#include <wx/settings.h>

namespace {

// Room either side of a text, beside the cell's own inset, so a text never touches the line.
constexpr int kCellMargin = 12;

// Measured through the window, which needs no device context: the page may not be shown yet.
int TextWidth(const wxWindow& window, const wxFont& font, const wxString& text)
{
    if (text.empty())
        return 0;
    int width = 0;
    int height = 0;
    window.GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
    return width + kCellMargin;
}

}  // namespace

GridColumnFit::GridColumnFit(wxGrid* grid, int stretchColumn) : grid_(grid), stretchColumn_(stretchColumn) {}

void GridColumnFit::Reset(const std::function<wxString(int col)>& known)
{
    const wxWindow& window = *grid_->GetGridWindow();
    const wxFont labels = grid_->GetLabelFont();
    const wxFont cells = grid_->GetDefaultCellFont();
    needed_.assign(static_cast<std::size_t>(grid_->GetNumberCols()), 0);
    for (int col = 0; col < grid_->GetNumberCols(); ++col)
        needed_[static_cast<std::size_t>(col)] =
            std::max(TextWidth(window, labels, grid_->GetColLabelValue(col)), TextWidth(window, cells, known(col)));
    Apply();
}

void GridColumnFit::Fit(int first, int last)
{
    needed_.resize(static_cast<std::size_t>(grid_->GetNumberCols()), 0);
    last = std::min(last, grid_->GetNumberRows() - 1);
    const wxWindow& window = *grid_->GetGridWindow();
    const wxFont cells = grid_->GetDefaultCellFont();
    bool wider = false;
    for (int row = std::max(first, 0); row <= last; ++row)
        for (int col = 0; col < grid_->GetNumberCols(); ++col) {
            const int width = TextWidth(window, cells, grid_->GetCellValue(row, col));
            int& needed = needed_[static_cast<std::size_t>(col)];
            if (width > needed) {
                needed = width;
                wider = true;
            }
        }
    if (wider)
        Apply();
}

void GridColumnFit::Apply()
{
    int total = 0;
    for (int width : needed_)
        total += width;
    // The room beside the columns, a vertical scroll bar's width kept free for when rows outgrow it.
    const int scrollBar = std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, grid_), 0);
    const int room = grid_->GetClientSize().x - grid_->GetRowLabelSize() - scrollBar;
    const int extra = std::max(room - total, 0);
    grid_->BeginBatch();
    for (int col = 0; col < static_cast<int>(needed_.size()); ++col)
        grid_->SetColSize(col, Needed(col) + (col == stretchColumn_ ? extra : 0));
    grid_->EndBatch();
}

int GridColumnFit::Needed(int col) const
{
    return col >= 0 && col < static_cast<int>(needed_.size()) ? needed_[static_cast<std::size_t>(col)] : 0;
}
