#pragma once
// The Station page's grid: one row per port drawing that port's view (station/LineView) and
// nothing else: the slot's name, the state in full, the unit's percent as a bar, its rate and
// time left, the counts, the last result and the unit. Each column is as wide as its widest
// text and its title, a long port name cut in the middle ("/dev/serial/by-pa…-port0", whole in
// the tool tip), and the State column takes what is left, so the grid fills the page at any
// width. Texts pass through the toolkit's translation lookup. GUI thread only.
#include <memory>
#include <utility>
#include <vector>

#include <wx/grid.h>

#include "station/LineView.h"

class ProgressRepaint;
class wxGridCellProgressRenderer;

// The grid's columns, left to right.
enum StationColumn {
    kStationPort,
    kStationState,
    kStationProgress,
    kStationRate,
    kStationOk,
    kStationFailed,
    kStationLast,
    kStationUnit,
    kStationColumns
};

class StationGrid : public wxGrid {
public:
    // One row per name: each port as the operator knows it (SlotName).
    StationGrid(wxWindow* parent, wxWindowID id, std::vector<wxString> slots);
    ~StationGrid() override;

    // Row `row` shows `view` from now on; what did not change is not redrawn.
    void ShowLine(int row, const KelmorToolSet::LineView& view);
    // Before a station runs: every port "not armed".
    void ShowNotArmed();
    // Fits the columns again when a text's width may have changed since.
    void FitColumnsIfStale();
    // What the tool tip says over a cell: a port's whole name, a text its column cuts short,
    // else what the grid is.
    wxString CellTip(int row, int col) const;

private:
    void SetCell(int row, int col, const wxString& text);
    void Paint(int row, KelmorToolSet::LineColour colour);
    void FitColumns();
    void ShowPortNames(wxDC& dc, int width);
    int TextWidth(wxDC& dc, const wxString& text) const;
    int ContentWidth(wxDC& dc, int col) const;
    void OnMotion(wxMouseEvent& event);
    void OnWindowSize(wxSizeEvent& event);

    std::vector<wxString> slots_;  // whole, as the tool tip shows them
    std::vector<std::pair<bool, KelmorToolSet::LineColour>> painted_;  // each row's colour, once painted
    std::unique_ptr<ProgressRepaint> progressRepaint_;
    wxGridCellProgressRenderer* progressRenderer_ = nullptr;  // the progress column's, owned by the grid
    bool columnsStale_ = true;
    wxString gridTip_;
};
