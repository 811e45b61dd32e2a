// The Station grid's columns: each as wide as its widest text and its title, a long port name
// cut in the middle where it would take more than its share, and the State column given the
// width that is left, so the grid fills the page at any window size.
#include <algorithm>

#include <wx/dcclient.h>

#include "StationGrid.h"

namespace {

// Room either side of a cell's text, as the grid draws it.
constexpr int kTextPadding = 12;
// A port column is never cut narrower than this, and takes at most this share of the grid.
constexpr int kPortFloor = 120;
constexpr int kPortShareDivisor = 5;
// The State column's least width: beyond it the grid scrolls sideways.
constexpr int kStateFloor = 160;
// The bar needs room to be read.
constexpr int kProgressFloor = 90;
// The widest rate text there is room for, so the column does not twitch as the rate moves.
const char kWidestRate[] = "888.8 kB/s, 88:88 left";

// How many of its last characters tell names[index] from every other name: adapters on one
// hub differ only near the end of their by-path names ("…usb-0:2.1:1.0-port0", "…2.2…").
std::size_t DistinctTail(const std::vector<wxString>& names, std::size_t index)
{
    const wxString& name = names[index];
    std::size_t shared = 0;
    for (std::size_t other = 0; other < names.size(); ++other) {
        if (other == index)
            continue;
        const wxString& them = names[other];
        std::size_t same = 0;
        while (same < name.length() && same < them.length() &&
               name[name.length() - 1 - same] == them[them.length() - 1 - same])
            ++same;
        shared = std::max(shared, same);
    }
    return std::min(name.length(), shared + 1);
}

// `name` in at most `width`: its beginning, "…", and its end, the end holding at least its last
// `keepTail` characters, and as much of both as fits.
wxString CutInTheMiddle(wxDC& dc, const wxString& name, int width, std::size_t keepTail)
{
    if (name.length() < 2 || dc.GetTextExtent(name).x <= width)
        return name;
    const wxString ellipsis = wxString::FromUTF8("…");
    const auto shown = [&](std::size_t count) {
        const std::size_t tail = std::min(count, std::max(keepTail, count / 2));
        return name.Left(count - tail) + ellipsis + name.Right(tail);
    };
    // The most characters that fit; the least is the distinct end alone, fitting or not.
    std::size_t low = std::min(keepTail, name.length() - 1);
    std::size_t high = name.length() - 1;
    while (low < high) {
        const std::size_t middle = (low + high + 1) / 2;
        if (dc.GetTextExtent(shown(middle)).x <= width)
            low = middle;
        else
            high = middle - 1;
    }
    return shown(low);
}

}  // namespace

int StationGrid::TextWidth(wxDC& dc, const wxString& text) const
{
    return text.empty() ? 0 : dc.GetTextExtent(text).x + kTextPadding;
}

int StationGrid::ContentWidth(wxDC& dc, int col) const
{
    int widest = 0;
    for (int row = 0; row < GetNumberRows(); ++row)
        widest = std::max(widest, TextWidth(dc, col == kStationPort ? slots_[static_cast<std::size_t>(row)]
                                                                      : GetCellValue(row, col)));
    if (col == kStationProgress)
        widest = std::max(widest, kProgressFloor);
    if (col == kStationRate)
        widest = std::max(widest, TextWidth(dc, kWidestRate));
    return widest;
}

void StationGrid::FitColumns()
{
    columnsStale_ = false;
    const int available = GetGridWindow()->GetClientSize().x;
    if (available <= 0)
        return;
    wxClientDC dc(GetGridWindow());
    std::vector<int> widths(kStationColumns);
    dc.SetFont(GetLabelFont());
    for (int col = 0; col < kStationColumns; ++col)
        widths[col] = TextWidth(dc, GetColLabelValue(col));
    dc.SetFont(GetDefaultCellFont());
    for (int col = 0; col < kStationColumns; ++col)
        widths[col] = std::max(widths[col], ContentWidth(dc, col));

    const int portShare = std::max(kPortFloor, available / kPortShareDivisor);
    widths[kStationPort] = std::min(widths[kStationPort], portShare);
    int others = 0;
    for (int col = 0; col < kStationColumns; ++col)
        if (col != kStationState)
            others += widths[col];
    // A sliver short of the whole width, so that no sideways scroll bar appears for nothing.
    widths[kStationState] = std::max(kStateFloor, available - others - 2);

    BeginBatch();
    for (int col = 0; col < kStationColumns; ++col)
        if (GetColSize(col) != widths[col])
            SetColSize(col, widths[col]);
    ShowPortNames(dc, widths[kStationPort] - kTextPadding);
    EndBatch();
}

void StationGrid::ShowPortNames(wxDC& dc, int width)
{
    for (std::size_t row = 0; row < slots_.size(); ++row)
        SetCell(static_cast<int>(row), kStationPort,
                CutInTheMiddle(dc, slots_[row], width, DistinctTail(slots_, row)));
}

wxString StationGrid::CellTip(int row, int col) const
{
    if (row < 0 || row >= GetNumberRows() || col < 0 || col >= kStationColumns)
        return gridTip_;
    if (col == kStationPort)
        return slots_[static_cast<std::size_t>(row)];
    // A text the column cuts short is read whole here.
    const wxString text = GetCellValue(row, col);
    if (col == kStationProgress || text.empty())
        return gridTip_;
    wxClientDC dc(GetGridWindow());
    dc.SetFont(GetDefaultCellFont());
    if (TextWidth(dc, text) > GetColSize(col))
        return text;
    return gridTip_;
}

void StationGrid::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
    const wxString tip = CellTip(YToRow(at.y), XToCol(at.x));
    if (GetGridWindow()->GetToolTipText() != tip)
        GetGridWindow()->SetToolTip(tip);
}

void StationGrid::OnWindowSize(wxSizeEvent& event)
{
    event.Skip();
    // After the grid has laid its windows out for the new size.
    CallAfter([this] { FitColumns(); });
}
