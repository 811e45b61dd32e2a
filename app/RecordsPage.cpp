#include "RecordsPage.h"

#include <filesystem>
#include <fstream>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/utils.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Dialogs.h"
#include "RecordKeeping.h"
#include "RecordsTable.h"
#include "engine/LineManagerInstance.h"
#include "records/IsoTime.h"
#include "records/RecordCsv.h"
#include "records/RecordStore.h"
#include "records/StablePortName.h"

using namespace KelmorToolSet;

namespace {

const char* const kResults[] = {"running", "ok", "failed", "canceled", "port-lost", "timeout", "interrupted"};

}  // namespace

wxBEGIN_EVENT_TABLE(RecordsPage, wxPanel)
    EVT_BUTTON(ID_RECORDS_SHOW, RecordsPage::OnShow)
    EVT_TEXT_ENTER(wxID_ANY, RecordsPage::OnShow)
    EVT_CHOICE(ID_RECORDS_RESULT, RecordsPage::OnShow)
    EVT_COMBOBOX(ID_RECORDS_PORT, RecordsPage::OnShow)
    EVT_BUTTON(ID_RECORDS_EXPORT, RecordsPage::OnExport)
wxEND_EVENT_TABLE()

RecordsPage::RecordsPage(wxWindow* parent, RecordKeeping& records, bool readOnly)
    : wxPanel(parent, ID_RECORDS_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), records_(records)
{
    CreateControls(readOnly);
    Reload();
}

void RecordsPage::CreateControls(bool readOnly)
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    wxFlexGridSizer* filters = new wxFlexGridSizer(6, 4, 4);
    column->Add(filters, 0, wxEXPAND | wxALL, 5);
    port_ = new wxComboBox(this, ID_RECORDS_PORT, wxEmptyString, wxDefaultPosition, wxSize(160, -1), 0, nullptr,
                           wxTE_PROCESS_ENTER);
    port_->Append(wxEmptyString);
    for (int32_t i = 0; i < GetLineManager().LineCount(); ++i)
        port_->Append(wxString::FromUTF8(StablePortName(GetLineManager().PortName(i))));
    port_->SetToolTip(_("only this port (empty: every port)"));
    result_ = new wxChoice(this, ID_RECORDS_RESULT, wxDefaultPosition, wxSize(110, -1));
    result_->Append(_("any result"));
    for (const char* result : kResults)
        result_->Append(result);
    result_->SetSelection(0);
    since_ = new wxTextCtrl(this, ID_RECORDS_SINCE, wxEmptyString, wxDefaultPosition, wxSize(160, -1), wxTE_PROCESS_ENTER);
    since_->SetToolTip(_("started at or after: an ISO date or date-time, UTC (2026-12-15 or 2026-12-15T07:16)"));
    until_ = new wxTextCtrl(this, ID_RECORDS_UNTIL, wxEmptyString, wxDefaultPosition, wxSize(110, -1), wxTE_PROCESS_ENTER);
    until_->SetToolTip(_("started at or before: a date takes in the whole day"));
    unit_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(120, -1), wxTE_PROCESS_ENTER);
    unit_->SetToolTip(_("only this unit: its own id or its scanned code (empty: every unit)"));
    filters->Add(new wxStaticText(this, wxID_ANY, _("Port")), 0, wxALIGN_CENTER_VERTICAL);
    filters->Add(port_);
    filters->Add(new wxStaticText(this, wxID_ANY, _("Result")), 0, wxALIGN_CENTER_VERTICAL);
    filters->Add(result_);
    filters->Add(new wxStaticText(this, wxID_ANY, _("From")), 0, wxALIGN_CENTER_VERTICAL);
    filters->Add(since_);
    filters->Add(new wxStaticText(this, wxID_ANY, _("To")), 0, wxALIGN_CENTER_VERTICAL);
    filters->Add(until_);
    filters->Add(new wxStaticText(this, wxID_ANY, _("Unit")), 0, wxALIGN_CENTER_VERTICAL);
    filters->Add(unit_);

    grid_ = new wxGrid(this, ID_RECORDS_GRID, wxDefaultPosition, wxSize(520, 200), wxSIMPLE_BORDER);
    table_ = new RecordsTable;
    table_->OnReadFailure([this] { SayReadFailureSoon(); });
    grid_->SetTable(table_, true, wxGrid::wxGridSelectRows);
    grid_->EnableEditing(false);
    grid_->SetRowLabelSize(0);
    grid_->SetColLabelSize(22);
    grid_->SetDefaultRowSize(20, true);
    grid_->DisableDragRowSize();
    for (int col = 0; col < grid_->GetNumberCols(); ++col)
        grid_->SetColSize(col, RecordsTable::ColumnWidth(col));
    column->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttonRow, 0, wxEXPAND | wxALL, 5);
    buttonRow->Add(new wxButton(this, ID_RECORDS_SHOW, _("Show")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    if (!readOnly) {
        wxButton* exportButton = new wxButton(this, ID_RECORDS_EXPORT, wxString::FromUTF8("Export CSV…"));
        exportButton->SetToolTip(_("the rows shown, as upgradectl records --csv writes them"));
        buttonRow->Add(exportButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    }
    countLabel_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    buttonRow->Add(countLabel_, 1, wxALIGN_CENTER_VERTICAL);
}

void RecordsPage::Say(const wxString& text)
{
    countLabel_->SetLabel(text);
    countLabel_->SetToolTip(text);
}

wxString RecordsPage::CountText() const
{
    return countLabel_->GetLabel();
}

void RecordsPage::SetFilterTexts(const wxString& port, const wxString& result, const wxString& since,
                                 const wxString& until)
{
    port_->SetValue(port);
    const int found = result_->FindString(result);
    result_->SetSelection(found == wxNOT_FOUND ? 0 : found);
    since_->SetValue(since);
    until_->SetValue(until);
}

void RecordsPage::SetUnitFilter(const wxString& unit)
{
    unit_->SetValue(unit);
}

std::optional<RecordFilter> RecordsPage::Filter()
{
    RecordFilter filter;
    const std::string port = port_->GetValue().utf8_string();
    if (!port.empty()) {
        // Recorded under the stable name; the name the operator types finds it too.
        filter.ports.push_back(port);
        if (StablePortName(port) != port)
            filter.ports.push_back(StablePortName(port));
    }
    if (result_->GetSelection() > 0)
        filter.result = ResultFromName(result_->GetStringSelection().utf8_string());
    if (const std::string unit = unit_->GetValue().Strip(wxString::both).utf8_string(); !unit.empty())
        filter.unit = unit;
    for (const auto& [control, bound] : {std::pair{since_, TimeBound::Start}, std::pair{until_, TimeBound::End}}) {
        const std::string text = control->GetValue().Strip(wxString::both).utf8_string();
        if (text.empty())
            continue;
        const auto time = ParseIsoTime(text, bound);
        if (!time) {
            Say(wxString::Format(_("'%s' is not an ISO date or date-time (e.g. 2026-12-15 or 2026-12-15T07:16)"),
                                 wxString::FromUTF8(text)));
            return std::nullopt;
        }
        (bound == TimeBound::Start ? filter.since : filter.until) = time;
    }
    return filter;
}

bool RecordsPage::Reload()
{
    const std::optional<RecordFilter> filter = Filter();
    if (!filter)
        return false;
    const std::string problem = table_->Reload(records_.Store(), *filter);
    if (!records_.Store())
        Say(_("No record of upgrades: ") + wxString::FromUTF8(records_.Problem()));
    else if (!problem.empty())
        Say(wxString::FromUTF8(problem));
    else
        Say(wxString::Format(table_->GetNumberRows() == 1 ? _("%d record") : _("%d records"), table_->GetNumberRows()));
    return true;
}

void RecordsPage::SayReadFailureSoon()
{
    // Not while the grid paints, and not after a Show or refresh since: they read afresh.
    CallAfter([this] {
        if (table_->ReadFailure())
            Say(wxString::FromUTF8(*table_->ReadFailure()));
    });
}

void RecordsPage::RowsChanged()
{
    if (reloadPending_)
        return;
    reloadPending_ = true;
    CallAfter([this] {
        reloadPending_ = false;
        Reload();
    });
}

bool RecordsPage::ExportCsv(const std::string& path)
{
    const std::optional<RecordFilter> filter = Filter();
    if (!filter)
        return false;
    const std::shared_ptr<RecordStore> store = records_.Store();
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    const wxBusyCursor busy;
    try {
        WriteCsvHeader(out);
        if (store)
            store->ForEach(*filter, [&](const Record& record) {
                WriteCsvRow(out, record);
                return static_cast<bool>(out);
            });
        out.close();
    } catch (const std::exception& error) {
        GetDialogs().ShowMessage(this, wxString::FromUTF8(error.what()), _("Export CSV"), true);
        return false;
    }
    if (!out) {
        GetDialogs().ShowMessage(this, wxString::Format(_("Cannot write %s."), wxString::FromUTF8(path)),
                                 _("Export CSV"), true);
        return false;
    }
    Say(wxString::Format(_("Exported to %s"), wxString::FromUTF8(path)));
    return true;
}

void RecordsPage::OnShow(wxCommandEvent&)
{
    Reload();
}

void RecordsPage::OnExport(wxCommandEvent&)
{
    wxString path;
    if (GetDialogs().ChooseSaveFile(this, _("Export the records shown as CSV"), wxT("CSV files (*.csv)|*.csv"),
                                    wxT("records.csv"), path))
        ExportCsv(path.utf8_string());
}
