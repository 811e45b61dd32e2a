/*
 * Maps a line's colour class to background, text and bar colours. Tiles start from the row's
 * colours and fill those left invalid with defaults, so a colour set for a row is the same on its
 * tile.
 */
#include "LineColours.h"

#include <wx/gdicmn.h>

using KelmorToolSet::LineColour;

namespace {

const wxColour kWaitingBackground(242, 242, 242);
const wxColour kUnderWayBackground(214, 230, 250);
const wxColour kUnderWayText(0, 50, 120);
const wxColour kUsualBar(117, 195, 55);  // the grid's progress bar

}  // namespace

LineColours RowColoursOf(LineColour colour)
{
    switch (colour) {
    case LineColour::Waiting:
    case LineColour::UnderWay:
        return {};
    case LineColour::Ok:
        return {wxColour(210, 240, 200), wxColour(0, 100, 0), wxColour()};
    case LineColour::Failed:
        return {wxColour(250, 210, 210), wxColour(170, 0, 0), wxColour(220, 60, 60)};
    case LineColour::Fixture:
        return {wxColour(255, 191, 64), *wxBLACK, wxColour()};
    case LineColour::Held:
        return {wxColour(222, 222, 240), wxColour(60, 60, 110), wxColour(150, 150, 190)};
    case LineColour::Lost:
        return {wxColour(225, 225, 225), wxColour(100, 100, 100), wxColour(160, 160, 160)};
    case LineColour::Stopped:
        return {wxColour(), wxColour(110, 110, 110), wxColour()};
    }
    // Reached only by a value that has no case above; such a row keeps the grid's own colours.
    return {};
}

LineColours TileColoursOf(LineColour colour)
{
    // Needs its own branch: its row colours are all invalid, so the fallbacks below would paint it
    // like a waiting tile.
    if (colour == LineColour::UnderWay)
        return {kUnderWayBackground, kUnderWayText, kUsualBar};
    // Stopped, for example, sets only a text colour: its tile gets that grey on the waiting
    // background, with the usual bar.
    const LineColours row = RowColoursOf(colour);
    return {row.background.IsOk() ? row.background : kWaitingBackground, row.text.IsOk() ? row.text : *wxBLACK,
            row.bar.IsOk() ? row.bar : kUsualBar};
}
