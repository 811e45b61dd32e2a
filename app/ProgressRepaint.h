#pragma once
// Progress cells take every value at once but are redrawn at a human rate: sixteen lines
// send hundreds of blocks a second, and repainting each would keep the GUI thread busy.
// GUI thread only.
#include <set>

#include <wx/string.h>
#include <wx/timer.h>

class wxGrid;

class ProgressRepaint : public wxTimer {
public:
    // `grid` must outlive this object (the window destroys it after its own members).
    ProgressRepaint(wxGrid* grid, int column);

    // The cell holds `text` from now on (reads see it at once); it is redrawn within about
    // 100 ms, and a newer value before then replaces it in the same redraw.
    void Set(int row, const wxString& text);

    void Notify() override;

private:
    wxGrid* grid_;
    int column_;
    std::set<int> waiting_;
};
