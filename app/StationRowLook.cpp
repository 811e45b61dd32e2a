#include "StationRowLook.h"

#include "station/Station.h"

using namespace KelmorToolSet;

RowLook LookOf(const StationLine& line, bool running)
{
    if (!running)
        return RowLook::Stopped;
    if (line.state == StationLineState::Lost)
        return RowLook::Lost;
    if (line.state == StationLineState::Retrying || !Station::LastFailureText(line).empty())
        return RowLook::Failed;
    // Done, and armed again for the next unit: green until that unit begins.
    if (line.lastResult == AttemptResult::Ok &&
        (line.state == StationLineState::Done || line.state == StationLineState::Armed))
        return RowLook::Ok;
    return RowLook::Plain;
}

RowColours ColoursOf(RowLook look)
{
    switch (look) {
    case RowLook::Plain:
        return {};
    case RowLook::Ok:
        return {wxColour(210, 240, 200), wxColour(0, 100, 0), wxColour()};
    case RowLook::Failed:
        return {wxColour(250, 210, 210), wxColour(170, 0, 0), wxColour(220, 60, 60)};
    case RowLook::Lost:
        return {wxColour(225, 225, 225), wxColour(100, 100, 100), wxColour(160, 160, 160)};
    case RowLook::Stopped:
        return {wxColour(), wxColour(110, 110, 110), wxColour()};
    }
    return {};
}

wxString StateWordsOf(const StationLine& line)
{
    wxString words = wxString::FromUTF8(Station::StateWords(line));
    // A lost port says so itself; any other unit that did not end ok says why.
    if (line.lastResult != AttemptResult::PortLost)
        if (const std::string failure = Station::LastFailureText(line); !failure.empty()) {
            // "failed: served again…" after "failed: Flash write error" says failed once.
            wxString rest;
            if (words.StartsWith(wxT("failed: "), &rest))
                words = rest;
            words = wxString::FromUTF8(failure) + wxT("; ") + words;
        }
    if (const std::string fixture = Station::FixtureText(line); !fixture.empty())
        words = wxString::FromUTF8(fixture) + wxT("; ") + words;
    return words;
}
