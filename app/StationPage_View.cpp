// What the Station page shows of each port and of the whole station.
#include <chrono>

#include <wx/datetime.h>
#include <wx/grid.h>
#include <wx/stattext.h>

#include "ProgressRepaint.h"
#include "StationPage.h"
#include "StationRowLook.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "records/StablePortName.h"
#include "station/RateText.h"
#include "station/Station.h"
#include "station/UnitProgress.h"
#include "wxGridCellProgressRenderer.h"

using namespace KelmorToolSet;

namespace {

// In pixels, and the same for each row, as row dragging is switched off below.
constexpr int kRowHeight = 22;

// The unit on the port (its own id), and the code scanned for the next one.
wxString UnitText(const StationLine& line)
{
    // A unit without an id leaves this part empty, so the comma appears only between two parts:
    // "A17, next B20", or just "next B20".
    wxString text = wxString::FromUTF8(line.watch.UnitId().value_or(""));
    if (const std::optional<std::string>& next = line.watch.WaitingCode())
        text += (text.empty() ? wxT("") : wxT(", ")) + _("next ") + wxString::FromUTF8(*next);
    return text;
}

wxString LastResult(const StationLine& line)
{
    // Until a unit has ended here there is no result, and its time must not be shown.
    if (!line.lastResult)
        return wxString();
    const wxDateTime at(static_cast<time_t>(std::chrono::system_clock::to_time_t(line.lastResultAt)));
    const char* name = *line.lastResult == AttemptResult::Ok ? "OK" : ResultName(*line.lastResult);
    // Time of day only, in local time: a result from the day before looks like one from today.
    return wxString::FromUTF8(name) + wxT(" ") + at.FormatISOTime();
}

// The port as the operator knows it: its fixture slot when it has one, else its stable name.
wxString PortNameOf(int row)
{
    const std::string label = GetLineManager().PortLabel(row);
    return wxString::FromUTF8(label.empty() ? StablePortName(GetLineManager().PortName(row)) : label);
}

}  // namespace

// Has to run before BuildTiles, which takes its number of tiles from this grid's rows. A row's
// index is its line's index everywhere on the page.
void StationPage::BuildGrid()
{
    grid_ = new wxGrid(this, ID_STATION_GRID, wxDefaultPosition, wxSize(520, 200), wxSIMPLE_BORDER);
    gridTip_ = _("one row per port: what it does now, and the units it has upgraded since the start");
    grid_->GetGridWindow()->SetToolTip(gridTip_);
    const int lines = static_cast<int>(GetLineManager().LineCount());
    grid_->CreateGrid(lines, kStationColumns, wxGrid::wxGridSelectCells);
    grid_->EnableEditing(false);
    grid_->SetRowLabelSize(0);
    grid_->SetColLabelSize(22);
    grid_->DisableDragRowSize();
    grid_->DisableDragGridSize();
    // What a column cuts short ends in "…" (and is read whole in the tool tip).
    grid_->SetDefaultCellFitMode(wxGridFitMode::Ellipsize());
    // In the order of the kStation column constants, which index this array.
    const char* const labels[kStationColumns] = {"Port", "State",  "Progress",    "Rate, time left",
                                                 "OK",   "Failed", "Last result", "Unit"};
    for (int col = 0; col < kStationColumns; ++col)
        grid_->SetColLabelValue(col, wxGetTranslation(labels[col]));
    // The attribute takes over the renderer and the grid takes over the attribute;
    // progressRenderer_ only borrows it, for PaintRow to set bar colours.
    wxGridCellAttr* progress = new wxGridCellAttr;
    progressRenderer_ = new wxGridCellProgressRenderer;
    progress->SetRenderer(progressRenderer_);
    grid_->SetColAttr(kStationProgress, progress);
    progressRepaint_ = std::make_unique<ProgressRepaint>(grid_, kStationProgress);
    for (int row = 0; row < lines; ++row) {
        portNames_.push_back(PortNameOf(row));
        SetCell(row, kStationPort, portNames_.back());
        grid_->SetRowSize(row, kRowHeight);
    }
    // Bound on the inner window that draws the cells: mouse moves and sizes do not travel up to
    // the grid itself.
    grid_->GetGridWindow()->Bind(wxEVT_MOTION, &StationPage::OnGridMotion, this);
    grid_->GetGridWindow()->Bind(wxEVT_SIZE, &StationPage::OnGridWindowSize, this);
}

void StationPage::SetCell(int row, int col, const wxString& text)
{
    // Most events change nothing that is shown: redraw only what did.
    if (grid_->GetCellValue(row, col) == text)
        return;
    grid_->SetCellValue(row, col, text);
    // Only noted here: RefreshAll fits the columns once after all rows, not once per changed cell.
    if (col != kStationPort && col != kStationProgress)
        columnsStale_ = true;
}

void StationPage::RefreshRow(int row)
{
    RefreshCells(row);
    ShowRowAsTile(row);
}

void StationPage::RefreshCells(int row)
{
    // The negative check has to come before the cast below, where -1 would become a huge index.
    if (!station_ || row < 0 || row >= static_cast<int>(station_->Lines().size()) || row >= grid_->GetNumberRows())
        return;
    const StationLine& line = station_->Lines()[static_cast<std::size_t>(row)];
    // With running_ false each line looks Stopped whatever its state, and the fixture's amber goes
    // too.
    const RowLook look = LookOf(line, running_);
    PaintRow(row, look, running_ && line.checkFixture);
    SetCell(row, kStationOk, wxString::Format(wxT("%u"), line.unitsOk));
    SetCell(row, kStationFailed, wxString::Format(wxT("%u"), line.unitsFailed));
    SetCell(row, kStationLast, LastResult(line));
    SetCell(row, kStationUnit, UnitText(line));
    // Counts, last result and unit, written above, stay readable after the stop.
    if (look == RowLook::Stopped) {
        // What a port was doing when the station stopped is over: nothing of it stays.
        SetCell(row, kStationState, _("stopped"));
        progressRepaint_->Set(row, wxString());
        SetCell(row, kStationRate, wxString());
        return;
    }
    SetCell(row, kStationState, StateWordsOf(line));
    const uint32_t progress = line.watch.Progress();
    progressRepaint_->Set(row, progress == 0 ? wxString() : wxString::Format(wxT("%u"), ProgressPercent(progress)));
    // Blank outside Sending, so a rate from the last transfer does not linger.
    SetCell(row, kStationRate,
            line.state == StationLineState::Sending ? wxString::FromUTF8(RateText(line.watch.Rate())) : wxString());
}

void StationPage::PaintRow(int row, RowLook look, bool suspectFixture)
{
    // Takes effect on the first call only; the Plain entries match the unpainted grid, so a row
    // that starts plain costs nothing.
    rowLooks_.resize(static_cast<std::size_t>(grid_->GetNumberRows()), {RowLook::Plain, false});
    auto& shown = rowLooks_[static_cast<std::size_t>(row)];
    if (shown.first == look && shown.second == suspectFixture)
        return;
    shown = {look, suspectFixture};
    const RowColours colours = ColoursOf(look);
    // Setting a null attribute removes the row's earlier one, which is how a green row turns plain
    // again.
    wxGridCellAttr* attr = nullptr;  // none: the grid's own colours
    if (colours.background.IsOk() || colours.text.IsOk() || suspectFixture) {
        attr = new wxGridCellAttr;
        // Amber replaces only the background: a failed row on a suspect fixture keeps its dark red
        // text and red bar.
        if (suspectFixture)
            attr->SetBackgroundColour(FixtureColour());
        else if (colours.background.IsOk())
            attr->SetBackgroundColour(colours.background);
        if (colours.text.IsOk())
            attr->SetTextColour(colours.text);
    }
    // The grid owns the attribute from here. It sets colours only, so the progress column's
    // renderer still applies in this row.
    grid_->SetRowAttr(row, attr);
    progressRenderer_->SetBarColour(row, colours.bar);
    grid_->RefreshBlock(row, 0, row, kStationColumns - 1);
}

void StationPage::ShowNotArmed()
{
    // The cells come first: without a station, ShowEveryTile copies its state words from them.
    for (int row = 0; row < grid_->GetNumberRows(); ++row)
        SetCell(row, kStationState, _("not armed"));
    FitColumns();
    ShowEveryTile();
}

void StationPage::RefreshAll()
{
    if (station_)
        for (int row = 0; row < grid_->GetNumberRows(); ++row)
            RefreshRow(row);
    // After the rows, since it is their SetCell calls that mark the widths stale.
    if (columnsStale_)
        FitColumns();
    if (!station_) {
        totalsLabel_->SetLabel(wxEmptyString);
        return;
    }
    // Failed units count towards the pace too: 12 ok and 3 failed make 15.
    const unsigned units = station_->UnitsOk() + station_->UnitsFailed();
    wxString totals = wxString::Format(_("OK %u, failed %u"), station_->UnitsOk(), station_->UnitsFailed());
    // A pace from a unit or two says nothing yet.
    if (const auto pace = UnitProgress::UnitsPerHour(units, Station::Clock::now() - station_->StartedAt()))
        totals += wxString::Format(_(", %.0f units per hour"), *pace);
    if (const unsigned suspect = station_->PortsToCheck(); suspect > 0)
        totals += wxString::Format(suspect == 1 ? _(", %u fixture to check") : _(", %u fixtures to check"), suspect);
    // This runs on each refresh, so an unchanged text is left alone to spare a repaint.
    if (totalsLabel_->GetLabel() != totals)
        totalsLabel_->SetLabel(totals);
}
