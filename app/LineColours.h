#pragma once
// The colours of a station line's colour class (station/LineView), one table for the Station
// grid's rows and its tiles, so a port reads the same from across the line in either view:
// green after a unit that ended ok, red while a failed unit's reason stands, amber when the
// fixture is to be checked, grey for a port that is gone or stopped. GUI thread only.
#include <wx/colour.h>

#include "station/LineView.h"

struct LineColours {
    wxColour background;  // invalid: the grid's own
    wxColour text;        // invalid: the grid's own
    wxColour bar;         // invalid: the progress bar's usual colours
};

// A grid row's: invalid where the grid keeps its own.
LineColours RowColoursOf(KelmorToolSet::LineColour colour);
// A tile's: every colour set, a tint of their own for a port waiting and one under way.
LineColours TileColoursOf(KelmorToolSet::LineColour colour);
