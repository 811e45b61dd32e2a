// The Station page's tile view: the toggle beside the grid, and each row's tile filled from
// what the row shows, on the same updates as the row.
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/checkbox.h>

#include "StationPage.h"
#include "StationRowLook.h"
#include "StationTiles.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "station/Station.h"

using namespace KelmorToolSet;

namespace {

bool UnitUnderWay(StationLineState state)
{
    return state == StationLineState::Sending || state == StationLineState::Writing ||
           state == StationLineState::NextEntry;
}

TileLook TileLookOf(RowLook look, bool suspectFixture, bool underWay)
{
    if (suspectFixture)
        return TileLook::Fixture;
    switch (look) {
    case RowLook::Ok:
        return TileLook::Ok;
    case RowLook::Failed:
        return TileLook::Failed;
    case RowLook::Lost:
        return TileLook::Lost;
    case RowLook::Stopped:
        return TileLook::Stopped;
    case RowLook::Plain:
        break;
    }
    return underWay ? TileLook::Working : TileLook::Waiting;
}

}  // namespace

void StationPage::BuildTiles(wxSizer* column)
{
    tiles_ = new StationTiles(this, ID_STATION_TILE_VIEW, static_cast<std::size_t>(grid_->GetNumberRows()));
    tiles_->SetToolTip(_("one tile per port: its slot, its unit, what it does now, and its units since the start"));
    column->Add(tiles_, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    tiles_->Hide();
    tilesToggle_ = new wxCheckBox(this, ID_STATION_TILES, _("&Tiles"));
    tilesToggle_->SetToolTip(_("large tiles instead of the grid, to be read from across the line"));
    tilesToggle_->Bind(wxEVT_CHECKBOX, &StationPage::OnTilesToggled, this);
}

void StationPage::OnTilesToggled(wxCommandEvent& event)
{
    ShowTiles(event.IsChecked());
}

bool StationPage::TilesShown() const
{
    return tiles_->IsShown();
}

void StationPage::ShowTiles(bool tiles)
{
    tilesToggle_->SetValue(tiles);
    if (tiles == TilesShown())
        return;
    grid_->Show(!tiles);
    tiles_->Show(tiles);
    // Hidden tiles are not kept up to date: they take the rows as they are now.
    ShowEveryTile();
    Layout();
}

void StationPage::ShowEveryTile()
{
    for (int row = 0; row < grid_->GetNumberRows(); ++row)
        ShowRowAsTile(row);
}

void StationPage::ShowRowAsTile(int row)
{
    if (!tiles_->IsShown() || row < 0 || row >= grid_->GetNumberRows())
        return;
    StationTile tile;
    const std::string label = GetLineManager().PortLabel(row);
    tile.name = label.empty() ? portNames_[static_cast<std::size_t>(row)].AfterLast('/') : wxString::FromUTF8(label);
    tile.state = grid_->GetCellValue(row, kStationState);
    tile.unit = grid_->GetCellValue(row, kStationUnit);
    // The row's look as it was painted: a row not painted yet has nothing to show but its name.
    if (station_ && row < static_cast<int>(station_->Lines().size()) && row < static_cast<int>(rowLooks_.size())) {
        const StationLine& line = station_->Lines()[static_cast<std::size_t>(row)];
        const auto [look, suspectFixture] = rowLooks_[static_cast<std::size_t>(row)];
        tile.look = TileLookOf(look, suspectFixture, UnitUnderWay(line.state));
        if (tile.look == TileLook::Working && line.watch.Progress() > 0)
            tile.percent = ProgressPercent(line.watch.Progress());
        tile.ok = line.unitsOk;
        tile.failed = line.unitsFailed;
    }
    tiles_->SetTile(static_cast<std::size_t>(row), tile);
}
