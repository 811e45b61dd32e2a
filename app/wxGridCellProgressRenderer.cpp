/*
 * Paints a grid cell whose text is a whole number as a horizontal bar with the percentage written
 * over it. The number is read from the grid at each draw, so the renderer's own state is just the
 * per-row colour map.
 */
#include "wxGridCellProgressRenderer.h"

#include <algorithm>
#include <cstdint>

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/pen.h>

namespace {

// The cell's text as a whole base-10 number; false for anything else (the empty text too).
bool ParsePercent(const wxString& text, long& percent)
{
    return !text.empty() && text.ToLong(&percent, 10);
}

}  // namespace

void wxGridCellProgressRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row,
                                      int col, bool isSelected)
{
    // The base class paints only the cell's background; going through the string renderer would
    // also draw the raw number under the bar.
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);

    long percent = 0;
    if (!ParsePercent(grid.GetCellValue(row, col), percent))
        return;

    const bool finished = percent == 100;
    const auto own = barColours_.find(row);
    const bool ownColour = own != barColours_.end();
    // Unsigned arithmetic as the display always had; the bar is clipped to its cell.
    const uint32_t width = static_cast<uint32_t>(rect.width) * static_cast<uint32_t>(percent) / 100u;
    // At width 150, 40 gives 60 pixels and 250 gives 375, cut to 150. A negative number wraps to a
    // huge width and also fills the cell.
    const int barWidth = static_cast<int>(std::min<uint32_t>(width, static_cast<uint32_t>(rect.width)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    const wxColour usual = finished ? wxColour(0, 0, 255) : wxColour(117, 195, 55);
    dc.SetBrush(wxBrush(ownColour ? own->second : usual, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(rect.x, rect.y, barWidth, rect.height);

    dc.SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // White is for the usual blue bar only; a row with its own colour keeps black text even at
    // 100.
    dc.SetTextForeground(finished && !ownColour ? *wxWHITE : *wxBLACK);
    grid.DrawTextRectangle(dc, wxString::Format("%d %%", static_cast<int>(percent)), rect, wxALIGN_CENTRE,
                           wxALIGN_CENTRE, wxHORIZONTAL);
}

void wxGridCellProgressRenderer::SetBarColour(int row, const wxColour& colour)
{
    if (colour.IsOk())
        barColours_[row] = colour;
    else
        barColours_.erase(row);
}

wxGridCellRenderer* wxGridCellProgressRenderer::Clone() const
{
    // The clone gets its own copy of the map, so later colour changes on one do not reach the
    // other.
    auto* clone = new wxGridCellProgressRenderer;
    clone->barColours_ = barColours_;
    return clone;
}
