#pragma once
// How a Station page row looks, so that each port's state is seen from across the line
// without reading it: red while a failed unit's reason stands (until the next unit begins),
// green after a unit that ended ok, grey for a port that is gone and for every port once the
// station is stopped. A suspect fixture's amber (StationPage::FixtureColour) is laid over
// the background by the page. GUI thread only.
#include <wx/colour.h>
#include <wx/string.h>

namespace KelmorToolSet {
struct StationLine;
}

enum class RowLook { Plain, Ok, Failed, Lost, Stopped };

struct RowColours {
    wxColour background;  // invalid: the grid's own
    wxColour text;        // invalid: the grid's own
    wxColour bar;         // invalid: the progress bar's usual colours
};

// `running`: the station has not been stopped.
RowLook LookOf(const KelmorToolSet::StationLine& line, bool running);
RowColours ColoursOf(RowLook look);

// What the State column says: a suspect fixture first (what the operator has to act on), then
// why the last unit failed while that stands, then the port's state.
wxString StateWordsOf(const KelmorToolSet::StationLine& line);
