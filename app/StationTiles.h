#pragma once
// The Station page's tile view: one large tile per port, to be read from across the line
// where the grid's rows are too small. A tile shows what the port's grid row shows (its slot,
// its unit, its state in the row's colours, the percent while a unit is under way and the
// port's counts) and is redrawn only when that changes. The tiles fill the view in as many
// columns as reads best (StationTileLayout). GUI thread only.
#include <optional>
#include <utility>
#include <vector>

#include <wx/colour.h>
#include <wx/string.h>
#include <wx/window.h>

#include "station/LineView.h"

class wxDC;

struct StationTile {
    wxString name;                // the slot's name, as the grid's Port column has it whole
    wxString unit;                // the grid's Unit column; empty: not known
    wxString word;                // the state in a word or two, read from afar
    wxString state;               // the grid's State column, word for word
    KelmorToolSet::LineColour colour = KelmorToolSet::LineColour::Waiting;
    std::optional<unsigned> percent;  // while a unit is under way
    unsigned ok = 0;
    unsigned failed = 0;

    bool operator==(const StationTile& other) const;
    bool operator!=(const StationTile& other) const { return !(*this == other); }
};

// What a tile shows of a line's view: the same words, colours and figures as its grid row.
StationTile TileOf(const KelmorToolSet::LineView& view);

// The part of a state's words that is read from afar ("failed", "ready", "sending"), and the rest.
std::pair<wxString, wxString> StateHeadline(const wxString& state);

class StationTiles : public wxWindow {
public:
    StationTiles(wxWindow* parent, wxWindowID id, std::size_t count);

    // Tile `index` shows `tile` from now on; redrawn only when it differs from what it showed.
    void SetTile(std::size_t index, const StationTile& tile);

    std::size_t Count() const { return tiles_.size(); }
    const StationTile& Tile(std::size_t index) const { return tiles_.at(index); }
    // Where tile `index` is drawn, in the view's client coordinates.
    wxRect TileRect(std::size_t index) const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void Lay();
    void DrawTile(wxDC& dc, const StationTile& tile, const wxRect& rect) const;

    std::vector<StationTile> tiles_;
    std::vector<wxRect> rects_;
};
