// The Station page's tile view: the toggle beside the grid, and each line's tile drawn from
// the same view as its grid row.
#include <algorithm>

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/sizer.h>

#include "StationGrid.h"
#include "StationPage.h"
#include "StationTiles.h"
#include "station/LineView.h"
#include "station/Station.h"

using namespace KelmorToolSet;

void StationPage::BuildTiles(wxSizer* column)
{
    tiles_ = new StationTiles(this, ID_STATION_TILE_VIEW, static_cast<std::size_t>(grid_->GetNumberRows()));
    tiles_->SetToolTip(_("one tile per port: its slot, its unit, what it does now, and its units since the start"));
    column->Add(tiles_, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    tiles_->Hide();
    tilesToggle_ = new wxCheckBox(this, ID_STATION_TILES, _("&Tiles"));
    tilesToggle_->SetToolTip(_("large tiles instead of the grid, to be read from across the line"));
    tilesToggle_->Bind(wxEVT_CHECKBOX, &StationPage::OnTilesToggled, this);
    Bind(wxEVT_SIZE, &StationPage::OnPageSize, this);
}

void StationPage::OnPageSize(wxSizeEvent& event)
{
    FitTotalsFont();
    event.Skip();
}

// With the tiles shown the totals are read from across the line as the tiles are: their
// letters grow with the page, up to two and a half times the window's own.
void StationPage::FitTotalsFont()
{
    if (!totalsFont_.IsOk())
        totalsFont_ = totalsLabel_->GetFont();
    const double scale =
        TilesShown() ? std::clamp(GetClientSize().GetHeight() / 450.0, 1.0, 2.5) : 1.0;
    wxFont font = totalsFont_.Scaled(static_cast<float>(scale));
    if (TilesShown())
        font.MakeBold();
    if (font == totalsLabel_->GetFont())
        return;
    totalsLabel_->SetFont(font);
    totalsLabel_->InvalidateBestSize();
    Layout();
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
    // Hidden tiles are not kept up to date: they take the lines as they are now.
    ShowEveryTile();
    FitTotalsFont();
    Layout();
}

void StationPage::ShowEveryTile()
{
    if (!tiles_->IsShown())
        return;
    for (int row = 0; row < grid_->GetNumberRows(); ++row) {
        if (station_ && views_) {
            tiles_->SetTile(static_cast<std::size_t>(row), TileOf(views_->View(row, LineViews::Clock::now())));
            continue;
        }
        // Before a station runs a tile has nothing to show but its slot and the grid's word.
        StationTile tile;
        tile.name = grid_->GetCellValue(row, kStationPort);
        tile.state = grid_->GetCellValue(row, kStationState);
        tiles_->SetTile(static_cast<std::size_t>(row), tile);
    }
}
