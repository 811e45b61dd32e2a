/*
 * Draws one LineView per row as cell texts, a row colour and a percent for the bar. ShowLine does
 * this through SetCell and Paint, which compare with what the grid holds and return early when
 * nothing differs. A changed text marks the column widths stale, and FitColumnsIfStale measures
 * them later, so a caller can update many rows and pay for one fit. The constructor sets up the
 * cells, the bar's renderer and the per-row colour memory that those calls rely on.
 */
#include "StationGrid.h"

#include <chrono>

#include <wx/datetime.h>

#include "LineColours.h"
#include "ProgressRepaint.h"
#include "station/RateText.h"
#include "wxGridCellProgressRenderer.h"

using namespace KelmorToolSet;

namespace {

constexpr int kRowHeight = 22;

wxString Words(const std::string& text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

// The unit on the port (its own id), and the code scanned for the next one.
wxString UnitText(const LineView& view)
{
    wxString text = wxString::FromUTF8(view.unitId);
    // Unit "A1" with waiting code "B2" reads "A1, next B2"; without a unit id the comma goes too:
    // "next B2".
    if (!view.waitingCode.empty())
        text += (text.empty() ? wxT("") : wxT(", ")) + _("next ") + wxString::FromUTF8(view.waitingCode);
    return text;
}

wxString LastResult(const LineView& view)
{
    // lastResultAt is read only once a result is known to exist; until then the cell stays empty.
    if (!view.lastResult)
        return wxString();
    const wxDateTime at(static_cast<time_t>(std::chrono::system_clock::to_time_t(view.lastResultAt)));
    const char* name = *view.lastResult == AttemptResult::Ok ? "OK" : ResultName(*view.lastResult);
    return wxString::FromUTF8(name) + wxT(" ") + at.FormatISOTime();
}

wxString RateAndTimeLeft(const LineView& view)
{
    std::string text = view.bytesPerSecond ? SpeedText(*view.bytesPerSecond) : std::string();
    // A time left is shown only while sending, and the comma only when a rate stands before it.
    if (view.timeLeft && view.activity == LineActivity::Sending)
        text += (text.empty() ? "" : ", ") + TimeLeftText(*view.timeLeft);
    return wxString::FromUTF8(text);
}

}  // namespace

StationGrid::StationGrid(wxWindow* parent, wxWindowID id, std::vector<wxString> slots)
    : wxGrid(parent, id, wxDefaultPosition, wxSize(520, 200), wxSIMPLE_BORDER), slots_(std::move(slots))
{
    gridTip_ = _("one row per port: what it does now, and the units it has upgraded since the start");
    GetGridWindow()->SetToolTip(gridTip_);
    const int lines = static_cast<int>(slots_.size());
    CreateGrid(lines, kStationColumns, wxGrid::wxGridSelectCells);
    EnableEditing(false);
    SetRowLabelSize(0);
    SetColLabelSize(22);
    DisableDragRowSize();
    DisableDragGridSize();
    // What a column cuts short ends in "…" (and is read whole in the tool tip).
    SetDefaultCellFitMode(wxGridFitMode::Ellipsize());
    // The titles go by position, so their order must follow StationColumn.
    const char* const labels[kStationColumns] = {"Port", "State",  "Progress",    "Rate, time left",
                                                 "OK",   "Failed", "Last result", "Unit"};
    for (int col = 0; col < kStationColumns; ++col)
        SetColLabelValue(col, wxGetTranslation(labels[col]));
    // The grid takes over the attribute, and the attribute the renderer; progressRenderer_ is only
    // a borrowed pointer for setting bar colours and must not be deleted here.
    wxGridCellAttr* progress = new wxGridCellAttr;
    progressRenderer_ = new wxGridCellProgressRenderer;
    progress->SetRenderer(progressRenderer_);
    SetColAttr(kStationProgress, progress);
    progressRepaint_ = std::make_unique<ProgressRepaint>(this, kStationProgress);
    for (int row = 0; row < lines; ++row) {
        SetCell(row, kStationPort, slots_[static_cast<std::size_t>(row)]);
        SetRowSize(row, kRowHeight);
    }
    // False means not painted yet, so a row's first Paint goes through even when its colour is
    // Waiting.
    painted_.resize(slots_.size(), {false, LineColour::Waiting});
    GetGridWindow()->Bind(wxEVT_MOTION, &StationGrid::OnMotion, this);
    GetGridWindow()->Bind(wxEVT_SIZE, &StationGrid::OnWindowSize, this);
}

// Defined here because the unique_ptr needs the full ProgressRepaint type, which the header only
// declares.
StationGrid::~StationGrid() = default;

void StationGrid::SetCell(int row, int col, const wxString& text)
{
    // Most events change nothing that is shown: redraw only what did.
    if (GetCellValue(row, col) == text)
        return;
    SetCellValue(row, col, text);
    // FitColumns writes the shortened port names through this method after clearing the flag;
    // counting them would leave the widths stale after a fit.
    if (col != kStationPort && col != kStationProgress)
        columnsStale_ = true;
}

void StationGrid::ShowLine(int row, const LineView& view)
{
    // Paint indexes painted_ without a check of its own, so a bad row has to be turned away here.
    if (row < 0 || row >= GetNumberRows())
        return;
    Paint(row, view.colour);
    SetCell(row, kStationOk, wxString::Format(wxT("%u"), view.ok));
    SetCell(row, kStationFailed, wxString::Format(wxT("%u"), view.failed));
    SetCell(row, kStationLast, LastResult(view));
    SetCell(row, kStationUnit, UnitText(view));
    SetCell(row, kStationState, Words(view.text));
    // The whole unit's percent while it is under way; what a stopped port was doing is over.
    const bool bar = view.underWay || view.colour == LineColour::Ok || view.colour == LineColour::Failed;
    // A unit that failed at 40 percent keeps its bar at 40, a stopped port loses it, and 0 percent
    // gives an empty cell.
    progressRepaint_->Set(row, bar && view.percent > 0 && view.colour != LineColour::Stopped
                                   ? wxString::Format(wxT("%u"), view.percent)
                                   : wxString());
    SetCell(row, kStationRate, RateAndTimeLeft(view));
}

void StationGrid::Paint(int row, LineColour colour)
{
    auto& shown = painted_[static_cast<std::size_t>(row)];
    if (shown.first && shown.second == colour)
        return;
    shown = {true, colour};
    const LineColours colours = RowColoursOf(colour);
    wxGridCellAttr* attr = nullptr;  // none: the grid's own colours
    if (colours.background.IsOk() || colours.text.IsOk()) {
        attr = new wxGridCellAttr;
        if (colours.background.IsOk())
            attr->SetBackgroundColour(colours.background);
        if (colours.text.IsOk())
            attr->SetTextColour(colours.text);
    }
    // A null attribute removes the row's earlier colours.
    SetRowAttr(row, attr);
    progressRenderer_->SetBarColour(row, colours.bar);
    RefreshBlock(row, 0, row, kStationColumns - 1);
}

void StationGrid::ShowNotArmed()
{
    for (int row = 0; row < GetNumberRows(); ++row)
        SetCell(row, kStationState, _("not armed"));
    FitColumns();
}

void StationGrid::FitColumnsIfStale()
{
    if (columnsStale_)
        FitColumns();
}
