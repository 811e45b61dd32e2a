// What the Station page shows of each port and of the whole station.
#include <chrono>

#include <wx/datetime.h>
#include <wx/grid.h>
#include <wx/stattext.h>

#include "ProgressRepaint.h"
#include "StationPage.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "records/StablePortName.h"
#include "station/RateText.h"
#include "station/Station.h"
#include "wxGridCellProgressRenderer.h"

using namespace KelmorToolSet;

namespace {

enum Column { kPort, kState, kProgress, kRate, kOk, kFailed, kLast, kUnit, kColumns };

wxString StateWords(const StationLine& line)
{
    wxString words = wxString::FromUTF8(Station::StateWords(line));
    // A suspect fixture comes first: it is what the operator has to act on.
    if (const std::string fixture = Station::FixtureText(line); !fixture.empty())
        words = wxString::FromUTF8(fixture) + wxT("; ") + words;
    return words;
}

// The unit on the port (its own id), and the code scanned for the next one.
wxString UnitText(const StationLine& line)
{
    wxString text = wxString::FromUTF8(line.watch.UnitId().value_or(""));
    if (const std::optional<std::string>& next = line.watch.WaitingCode())
        text += (text.empty() ? wxT("") : wxT(", ")) + _("next ") + wxString::FromUTF8(*next);
    return text;
}

wxString LastResult(const StationLine& line)
{
    if (!line.lastResult)
        return wxString();
    const wxDateTime at(static_cast<time_t>(std::chrono::system_clock::to_time_t(line.lastResultAt)));
    const char* name = *line.lastResult == AttemptResult::Ok ? "OK" : ResultName(*line.lastResult);
    return wxString::FromUTF8(name) + wxT(" ") + at.FormatISOTime();
}

}  // namespace

void StationPage::BuildGrid()
{
    grid_ = new wxGrid(this, ID_STATION_GRID, wxDefaultPosition, wxSize(520, 200), wxSIMPLE_BORDER);
    grid_->SetToolTip(_("one row per port: what it does now, and the units it has upgraded since the start"));
    const int lines = static_cast<int>(GetLineManager().LineCount());
    grid_->CreateGrid(lines, kColumns, wxGrid::wxGridSelectCells);
    grid_->EnableEditing(false);
    grid_->SetRowLabelSize(0);
    grid_->SetColLabelSize(22);
    grid_->DisableDragRowSize();
    grid_->DisableDragGridSize();
    const struct {
        const char* label;
        int width;
    } columns[kColumns] = {{"Port", 110}, {"State", 170}, {"Progress", 90}, {"Rate, time left", 140},
                           {"OK", 40},    {"Failed", 50}, {"Last result", 120}, {"Unit", 120}};
    for (int col = 0; col < kColumns; ++col) {
        grid_->SetColLabelValue(col, wxGetTranslation(columns[col].label));
        grid_->SetColSize(col, columns[col].width);
    }
    wxGridCellAttr* progress = new wxGridCellAttr;
    progress->SetRenderer(new wxGridCellProgressRenderer);
    grid_->SetColAttr(kProgress, progress);
    progressRepaint_ = std::make_unique<ProgressRepaint>(grid_, kProgress);
    for (int row = 0; row < lines; ++row) {
        // A labelled port is named by its fixture slot, as the operator knows it.
        const std::string label = GetLineManager().PortLabel(row);
        const std::string port = label.empty() ? StablePortName(GetLineManager().PortName(row)) : label;
        SetCell(row, kPort, wxString::FromUTF8(port));
        grid_->SetRowSize(row, 22);
    }
}

void StationPage::SetCell(int row, int col, const wxString& text)
{
    // Most events change nothing that is shown: redraw only what did.
    if (grid_->GetCellValue(row, col) != text)
        grid_->SetCellValue(row, col, text);
}

void StationPage::RefreshRow(int row)
{
    if (!station_ || row < 0 || row >= static_cast<int>(station_->Lines().size()) || row >= grid_->GetNumberRows())
        return;
    const StationLine& line = station_->Lines()[static_cast<std::size_t>(row)];
    SetCell(row, kState, StateWords(line));
    MarkFixture(row, line.checkFixture);
    const uint32_t progress = line.watch.Progress();
    progressRepaint_->Set(row, progress == 0 ? wxString() : wxString::Format(wxT("%u"), ProgressPercent(progress)));
    SetCell(row, kRate,
            line.state == StationLineState::Sending ? wxString::FromUTF8(RateText(line.watch.Rate())) : wxString());
    SetCell(row, kOk, wxString::Format(wxT("%u"), line.unitsOk));
    SetCell(row, kFailed, wxString::Format(wxT("%u"), line.unitsFailed));
    SetCell(row, kLast, LastResult(line));
    SetCell(row, kUnit, UnitText(line));
}

void StationPage::MarkFixture(int row, bool suspect)
{
    fixtureMarked_.resize(static_cast<std::size_t>(grid_->GetNumberRows()), false);
    if (fixtureMarked_[static_cast<std::size_t>(row)] == suspect)
        return;
    fixtureMarked_[static_cast<std::size_t>(row)] = suspect;
    wxGridCellAttr* attr = nullptr;  // none: the grid's own colours
    if (suspect) {
        attr = new wxGridCellAttr;
        attr->SetBackgroundColour(FixtureColour());
    }
    grid_->SetRowAttr(row, attr);
    grid_->RefreshBlock(row, 0, row, kColumns - 1);
}

void StationPage::ShowNotArmed()
{
    for (int row = 0; row < grid_->GetNumberRows(); ++row)
        SetCell(row, kState, _("not armed"));
}

void StationPage::RefreshAll()
{
    if (!station_) {
        totalsLabel_->SetLabel(wxEmptyString);
        return;
    }
    for (int row = 0; row < grid_->GetNumberRows(); ++row)
        RefreshRow(row);
    const double hours =
        std::chrono::duration<double, std::ratio<3600>>(Station::Clock::now() - station_->StartedAt()).count();
    const unsigned units = station_->UnitsOk() + station_->UnitsFailed();
    wxString totals = wxString::Format(_("OK %u, failed %u, %.0f units per hour"), station_->UnitsOk(),
                                       station_->UnitsFailed(), hours > 0 ? units / hours : 0.0);
    if (const unsigned suspect = station_->PortsToCheck(); suspect > 0)
        totals += wxString::Format(suspect == 1 ? _(", %u fixture to check") : _(", %u fixtures to check"), suspect);
    if (totalsLabel_->GetLabel() != totals)
        totalsLabel_->SetLabel(totals);
}
