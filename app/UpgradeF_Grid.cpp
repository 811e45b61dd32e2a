// The COM status grid: one row per line, its status, progress and "Used" tick.
#include <vector>

#include <wx/grid.h>

#include "MyGridCellAttrProvider.h"
#include "ProgressRepaint.h"
#include "RowLabelToolTips.h"
#include "UpgradeF.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
#include "records/StablePortName.h"
#include "wxGridCellProgressRenderer.h"

using namespace KelmorToolSet;

namespace {

enum Column { kStatusColumn = 0, kProgressColumn = 1, kUsedColumn = 2 };
const wxString kTicked = wxT("1");

int LineCount()
{
    return static_cast<int>(GetLineManager().LineCount());
}

// The row's label ("COM1", or its slot) stays the row's position; its tip names the device the
// line opens, and the name its records go under when that differs.
wxString DeviceOfRow(const wxGrid& grid, int row)
{
    const std::string port = GetLineManager().PortName(row);
    const std::string stable = StablePortName(port);
    wxString text = grid.GetRowLabelValue(row) + wxT(": ") + wxString::FromUTF8(port);
    if (stable != port)
        text += wxT(" (") + wxString::FromUTF8(stable) + wxT(")");
    return text;
}

// Read once: the rows and their ports stay what they were when the window was built.
void TipEachRowsDevice(wxGrid* grid)
{
    std::vector<wxString> devices;
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        devices.push_back(DeviceOfRow(*grid, row));
    ShowRowLabelToolTips(grid, [devices](int row) {
        return row >= 0 && row < static_cast<int>(devices.size()) ? devices[static_cast<std::size_t>(row)] : wxString();
    });
}

}  // namespace

void UpgradeF::BuildGrid(wxWindow* parent)
{
    grid_ = new wxGrid(parent, ID_GRID, wxDefaultPosition, wxSize(485, 110), wxVSCROLL | wxSIMPLE_BORDER);
    grid_->SetToolTip(
        _("the information about com status,  process of upgrade, you need select Used for use this COM."));
    grid_->SetBackgroundColour(wxColour(0, 0, 0));
    grid_->SetDefaultColSize(50, false);
    grid_->SetDefaultRowSize(25, false);
    grid_->SetColLabelSize(25);
    grid_->SetRowLabelSize(50);
}

void UpgradeF::FillGrid()
{
    const int lines = LineCount();
    grid_->CreateGrid(0, 0, wxGrid::wxGridSelectCells);
    grid_->AppendRows(lines);
    grid_->AppendCols(3);
    for (int row = 0; row < lines; ++row) {
        // A port labelled with its fixture slot is shown by that label.
        const std::string label = GetLineManager().PortLabel(row);
        grid_->SetRowLabelValue(row, label.empty() ? wxString::Format(wxT("COM%d"), row + 1) : wxString::FromUTF8(label));
        grid_->SetRowSize(row, 22);
    }
    TipEachRowsDevice(grid_);
    grid_->GetTable()->SetAttrProvider(new MyGridCellAttrProvider);
    grid_->DisableDragRowSize();
    grid_->DisableDragGridSize();
    grid_->DisableDragColSize();

    grid_->SetColSize(kStatusColumn, 210);
    grid_->SetColSize(kProgressColumn, 150);
    grid_->SetColSize(kUsedColumn, 40);
    grid_->SetColLabelValue(kStatusColumn, _("Upgrade Status"));
    grid_->SetColLabelValue(kProgressColumn, _("Upgrade Progress"));
    grid_->SetColLabelValue(kUsedColumn, _(" Used "));

    wxGridCellAttr* status = new wxGridCellAttr;
    status->SetReadOnly(true);
    status->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    grid_->SetColAttr(kStatusColumn, status);
    wxGridCellAttr* progress = new wxGridCellAttr;
    progress->SetReadOnly(true);
    progress->SetRenderer(new wxGridCellProgressRenderer);
    grid_->SetColAttr(kProgressColumn, progress);
    progressRepaint_ = std::make_unique<ProgressRepaint>(grid_, kProgressColumn);
    wxGridCellAttr* used = new wxGridCellAttr;
    used->SetRenderer(new wxGridCellBoolRenderer);
    used->SetEditor(new wxGridCellBoolEditor);
    used->SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    grid_->SetColAttr(kUsedColumn, used);

    if (lines >= 1) {
        grid_->SetCellValue(0, kUsedColumn, kTicked);
        UsedLines.Add(GetLineManager().Line(0));
        grid_->SetCellValue(0, kStatusColumn, _(" press start button to begin "));
    }
}

// Without an Upgrade page (a window locked to a job) there is no row to write.
void UpgradeF::SetLineStatus(int line, const wxString& text)
{
    if (grid_)
        grid_->SetCellValue(line, kStatusColumn, text);
}

void UpgradeF::SetLineProgress(int line, uint32_t progress)
{
    if (progressRepaint_)
        progressRepaint_->Set(line, progress == 0 ? wxString() : wxString::Format(wxT("%u"), ProgressPercent(progress)));
}

void UpgradeF::OnUsedChanged(wxGridEvent& event)
{
    if (!grid_ || event.GetCol() != kUsedColumn)
        return;
    const int row = event.GetRow();
    const wxString value = grid_->GetCellValue(row, kUsedColumn);
    UpgradeLineManager& manager = GetLineManager();
    if (value == kTicked) {
        // One used line at a time: ticking a row unticks every other.
        for (int i = 0; i < LineCount(); ++i) {
            if (grid_->GetCellValue(i, kUsedColumn) != kTicked)
                continue;
            UsedLines.Remove(manager.Line(i));
            grid_->SetCellValue(i, kUsedColumn, wxString());
            SetLineStatus(i, _("Not used, click used to use this COM."));
        }
        UsedLines.Add(manager.Line(row));
        SetLineStatus(row, _("Press Start button to begin."));
        grid_->SetCellValue(row, kUsedColumn, kTicked);
    } else if (value.empty()) {
        UsedLines.Remove(manager.Line(row));
        SetLineStatus(row, _("Not used, click used to use this COM."));
    }
}
