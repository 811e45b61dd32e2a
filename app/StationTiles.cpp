#include "StationTiles.h"

#include <algorithm>

#include <wx/control.h>
#include <wx/dcbuffer.h>

#include "LineColours.h"
#include "StationTileLayout.h"

namespace {

// The tile's height shared out between its four lines, in hundredths of what is inside the
// padding: the slot, the state, its rest or the bar, and the counts.
constexpr int kNameShare = 30;
constexpr int kStateShare = 25;
constexpr int kDetailShare = 21;
constexpr int kCountsShare = 24;
// A font fills this part of its line, in hundredths.
constexpr int kFontFill = 88;

const wxColour kBarTrough(255, 255, 255);

wxFont TileFont(int pixels, bool bold)
{
    wxFontInfo info(wxSize(0, std::max(pixels, 6)));
    info.Family(wxFONTFAMILY_SWISS);
    if (bold)
        info.Bold();
    return wxFont(info);
}

// `text` in `font`, cut with "…" where it is wider than `width`; `mode` says which end is cut.
void DrawFitted(wxDC& dc, const wxString& text, const wxFont& font, const wxRect& line,
                wxEllipsizeMode mode = wxELLIPSIZE_END, int align = wxALIGN_LEFT)
{
    dc.SetFont(font);
    const wxString shown = wxControl::Ellipsize(text, dc, mode, line.width);
    dc.DrawLabel(shown, line, align | wxALIGN_CENTER_VERTICAL);
}

void DrawBar(wxDC& dc, unsigned percent, const wxRect& line, const LineColours& colours, const wxFont& font)
{
    const wxRect bar = line.Deflate(0, line.height / 8);
    dc.SetPen(wxPen(colours.text));
    dc.SetBrush(wxBrush(kBarTrough));
    dc.DrawRectangle(bar);
    wxRect filled = bar.Deflate(1, 1);
    filled.width = filled.width * static_cast<int>(std::min(percent, 100u)) / 100;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colours.bar));
    dc.DrawRectangle(filled);
    dc.SetFont(font);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawLabel(wxString::Format(wxT("%u %%"), percent), bar, wxALIGN_CENTER);
}

}  // namespace

bool StationTile::operator==(const StationTile& other) const
{
    return name == other.name && unit == other.unit && word == other.word && state == other.state &&
           colour == other.colour && percent == other.percent && ok == other.ok && failed == other.failed;
}

StationTile TileOf(const KelmorToolSet::LineView& view)
{
    StationTile tile;
    tile.name = wxString::FromUTF8(view.slot);
    tile.unit = wxString::FromUTF8(view.unitId);
    if (!view.waitingCode.empty())
        tile.unit += (tile.unit.empty() ? wxT("") : wxT(", ")) + _("next ") + wxString::FromUTF8(view.waitingCode);
    tile.word = wxGetTranslation(wxString::FromUTF8(view.word));
    tile.state = wxGetTranslation(wxString::FromUTF8(view.text));
    tile.colour = view.colour;
    if (view.underWay && view.percent > 0)
        tile.percent = view.percent;
    tile.ok = view.ok;
    tile.failed = view.failed;
    return tile;
}

std::pair<wxString, wxString> StateHeadline(const wxString& state)
{
    // "failed: Flash write error; ready: …" is read as "failed" from afar, the rest up close.
    std::size_t cut = wxString::npos;
    for (const wxString& separator : {wxString(wxT(": ")), wxString(wxT("; "))})
        cut = std::min(cut, state.find(separator));
    if (cut == wxString::npos)
        return {state, wxString()};
    return {state.Left(cut), state.Mid(cut + 2)};
}

StationTiles::StationTiles(wxWindow* parent, wxWindowID id, std::size_t count)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(400, 200), wxFULL_REPAINT_ON_RESIZE), tiles_(count)
{
    // Every pixel is painted here: the toolkit clears nothing first, so tiles do not flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &StationTiles::OnPaint, this);
    Bind(wxEVT_SIZE, &StationTiles::OnSize, this);
    Lay();
}

void StationTiles::SetTile(std::size_t index, const StationTile& tile)
{
    if (index >= tiles_.size() || tiles_[index] == tile)
        return;
    tiles_[index] = tile;
    if (IsShownOnScreen())
        RefreshRect(TileRect(index), false);
}

wxRect StationTiles::TileRect(std::size_t index) const
{
    return index < rects_.size() ? rects_[index] : wxRect();
}

void StationTiles::Lay()
{
    rects_ = LayTiles(tiles_.size(), GetClientSize());
}

void StationTiles::OnSize(wxSizeEvent& event)
{
    Lay();
    Refresh(false);
    event.Skip();
}

void StationTiles::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const wxRegion& damaged = GetUpdateRegion();
    for (std::size_t index = 0; index < tiles_.size() && index < rects_.size(); ++index)
        if (damaged.Contains(rects_[index]) != wxOutRegion)
            DrawTile(dc, tiles_[index], rects_[index]);
}

void StationTiles::DrawTile(wxDC& dc, const StationTile& tile, const wxRect& rect) const
{
    const LineColours colours = TileColoursOf(tile.colour);
    dc.SetPen(wxPen(colours.text.ChangeLightness(150), 2));
    dc.SetBrush(wxBrush(colours.background));
    const int corner = std::max(2, rect.height / 16);
    dc.DrawRoundedRectangle(rect, corner);

    const int padding = std::max(2, std::min(rect.height, rect.width / 2) / 12);
    const wxRect inside = rect.Deflate(padding, padding);
    const auto line = [&inside](int from, int share) {
        return wxRect(inside.x, inside.y + inside.height * from / 100, inside.width, inside.height * share / 100);
    };
    const wxRect nameLine = line(0, kNameShare);
    const wxRect stateLine = line(kNameShare, kStateShare);
    const wxRect detailLine = line(kNameShare + kStateShare, kDetailShare);
    const wxRect countsLine = line(100 - kCountsShare, kCountsShare);
    const auto fontFor = [](const wxRect& of, bool bold) { return TileFont(of.height * kFontFill / 100, bold); };

    dc.SetTextForeground(colours.text);
    wxRect nameRoom = nameLine;
    if (!tile.unit.empty()) {
        // The unit's id at the right, given up to two fifths of the line; the slot takes the rest.
        const wxFont unitFont = fontFor(detailLine, false);
        dc.SetFont(unitFont);
        const int unitWidth = std::min(dc.GetTextExtent(tile.unit).x, nameLine.width * 2 / 5);
        DrawFitted(dc, tile.unit, unitFont, wxRect(nameLine.GetRight() - unitWidth + 1, nameLine.y, unitWidth,
                                                    nameLine.height), wxELLIPSIZE_END, wxALIGN_RIGHT);
        nameRoom.width -= unitWidth + padding;
    }
    // A port's name differs from its neighbours' at its end: that end is what stays.
    DrawFitted(dc, tile.name, fontFor(nameLine, true), nameRoom, wxELLIPSIZE_START);

    // The word is read from afar; the rest of the state up close.
    const auto [headline, rest] = StateHeadline(tile.state);
    DrawFitted(dc, tile.word.empty() ? headline : tile.word, fontFor(stateLine, true), stateLine);
    if (tile.percent)
        DrawBar(dc, *tile.percent, detailLine, colours, fontFor(detailLine, true));
    else if (!rest.empty())
        DrawFitted(dc, rest, fontFor(detailLine, false), detailLine);

    dc.SetTextForeground(colours.text);
    DrawFitted(dc, wxString::Format(_("OK %u    failed %u"), tile.ok, tile.failed), fontFor(countsLine, true),
               countsLine);
}
