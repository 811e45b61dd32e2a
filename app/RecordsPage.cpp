/*
 * Builds the page's controls and carries filter changes, refreshes and selections through to the
 * grid. Show, Enter and the choices end in Reload, which parses the fields and passes a good
 * filter to ShowRowsOf; RowsChanged goes there directly with the filter kept in applied_ and
 * appliedFilter_. ShowRowsOf has the table count afresh, and the grid then pulls the rows page by
 * page as it paints. The table calls back from inside those reads, so its callbacks put their work
 * off with CallAfter.
 */
#include "RecordsPage.h"

#include <filesystem>
#include <fstream>

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "Dialogs.h"
#include "GridColumnFit.h"
#include "ReceiverText.h"
#include "RecordKeeping.h"
#include "RecordsTable.h"
#include "records/RecordCsv.h"
#include "records/RecordStore.h"

using namespace KelmorToolSet;

// Enter is caught under wxID_ANY, so one entry serves all the fields created with
// wxTE_PROCESS_ENTER: port, both times and unit.
wxBEGIN_EVENT_TABLE(RecordsPage, wxPanel)
    EVT_BUTTON(ID_RECORDS_SHOW, RecordsPage::OnShow)
    EVT_TEXT_ENTER(wxID_ANY, RecordsPage::OnShow)
    EVT_CHOICE(ID_RECORDS_RESULT, RecordsPage::OnShow)
    EVT_COMBOBOX(ID_RECORDS_PORT, RecordsPage::OnShow)
    EVT_BUTTON(ID_RECORDS_EXPORT, RecordsPage::OnExport)
    EVT_BUTTON(ID_RECORDS_REPORT, RecordsPage::OnReport)
    EVT_GRID_CMD_SELECT_CELL(ID_RECORDS_GRID, RecordsPage::OnSelectCell)
    EVT_SIZE(RecordsPage::OnSize)
wxEND_EVENT_TABLE()

RecordsPage::RecordsPage(wxWindow* parent, RecordKeeping& records, bool readOnly)
    : wxPanel(parent, ID_RECORDS_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), records_(records)
{
    CreateControls(readOnly);
    // Comes last: it reads the filter fields and writes to the labels, grid_ and columns_, which
    // CreateControls has to have made.
    Reload();
}

// Defined here, where GridColumnFit is a complete type: the unique_ptr needs that to delete it,
// and the header only declares it.
RecordsPage::~RecordsPage() = default;

void RecordsPage::CreateControls(bool readOnly)
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    column->Add(CreateFilterFields(), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    shownFilter_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    column->Add(shownFilter_, 0, wxEXPAND | wxALL, 5);
    // The store's folder is not this program's to change; the operator is told what it allows.
    if (!records_.FolderNote().empty()) {
        const wxString note = wxString::FromUTF8(records_.FolderNote());
        wxStaticText* folderNote = new wxStaticText(this, wxID_ANY, note, wxDefaultPosition, wxDefaultSize,
                                                    wxST_ELLIPSIZE_MIDDLE);
        folderNote->SetToolTip(note);
        column->Add(folderNote, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    }

    CreateGrid();
    column->Add(grid_, 3, wxEXPAND | wxLEFT | wxRIGHT, 5);
    CreateReceiverPane(column);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttonRow, 0, wxEXPAND | wxALL, 5);
    buttonRow->Add(new wxButton(this, ID_RECORDS_SHOW, _("Show")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    if (!readOnly) {
        wxButton* exportButton = new wxButton(this, ID_RECORDS_EXPORT, wxString::FromUTF8("Export CSV…"));
        exportButton->SetToolTip(_("the rows shown, as upgradectl records --csv writes them"));
        buttonRow->Add(exportButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        // Not in a job's window either: it would hand the operator a browser, and through it
        // the PC's files.
        wxButton* report = new wxButton(this, ID_RECORDS_REPORT, wxString::FromUTF8("Report…"));
        report->SetToolTip(_("the line report of the rows shown (the last 24 hours when no time is given), "
                             "opened in the browser"));
        buttonRow->Add(report, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    }
    // Say writes to this label, so nothing may call Say before this point.
    countLabel_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    buttonRow->Add(countLabel_, 1, wxALIGN_CENTER_VERTICAL);
}

void RecordsPage::CreateGrid()
{
    // Small to begin with: the page's sizer gives it the room there is, and it grows with the frame.
    grid_ = new wxGrid(this, ID_RECORDS_GRID, wxDefaultPosition, wxSize(200, 80), wxSIMPLE_BORDER);
    // The grid deletes the table, since SetTable is told to take ownership; table_ is a borrowed
    // pointer. The callbacks go in first, so that even the grid's first read is reported.
    table_ = new RecordsTable;
    table_->OnReadFailure([this] { SayReadFailureSoon(); });
    table_->OnRowsRead([this](int first, int last) { FitColumnsAfterRead(first, last); });
    grid_->SetTable(table_, true, wxGrid::wxGridSelectRows);
    grid_->EnableEditing(false);
    grid_->SetRowLabelSize(0);
    grid_->SetColLabelSize(22);
    grid_->SetDefaultRowSize(20, true);
    grid_->DisableDragRowSize();
    columns_ = std::make_unique<GridColumnFit>(grid_, RecordsTable::StretchColumn());
}

void RecordsPage::CreateReceiverPane(wxSizer* column)
{
    receiverCaption_ = new wxStaticText(this, wxID_ANY, _("Select a row to read what its receiver printed."),
                                        wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    column->Add(receiverCaption_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    receiverText_ = new wxTextCtrl(this, ID_RECORDS_RECEIVER_TEXT, wxEmptyString, wxDefaultPosition, wxSize(200, 60),
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    receiverText_->SetFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE));
    receiverText_->SetToolTip(_("what the receiver printed during the selected attempt, newest lines last; "
                                "control bytes and other code pages as \\xNN"));
    column->Add(receiverText_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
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

wxString RecordsPage::ShownFilterText() const
{
    return shownFilter_->GetLabel();
}

wxString RecordsPage::CountOfRows() const
{
    return wxString::Format(table_->GetNumberRows() == 1 ? _("%d record") : _("%d records"), table_->GetNumberRows());
}

bool RecordsPage::Reload()
{
    const std::optional<RecordFilter> filter = Filter();
    if (!filter)
        return false;
    ShowRowsOf(*filter, TextsNow());
    return true;
}

void RecordsPage::ShowRowsOf(const RecordFilter& filter, const FilterTexts& texts)
{
    // Compared before applied_ is overwritten; the first call, with applied_ empty, counts as
    // another filter. From RowsChanged the arguments are the members themselves, so the texts
    // compare equal and the two assignments change nothing.
    const bool otherFilter = !applied_ || !(*applied_ == texts);
    applied_ = texts;
    appliedFilter_ = filter;
    shownFilter_->SetLabel(_("Showing: ") + Describe(texts));
    shownFilter_->SetToolTip(shownFilter_->GetLabel());

    // Taken before the table counts again: FollowSelection needs the old count to work out how far
    // the selected row moved.
    const int before = table_->GetNumberRows();
    // Gives no problem text when there is no store, so the store is tested first below; otherwise
    // a missing store would read as "0 records".
    const std::string problem = table_->Reload(records_.Store(), filter);
    if (!records_.Store())
        Say(_("No record of upgrades: ") + wxString::FromUTF8(records_.Problem()));
    else if (!problem.empty())
        Say(wxString::FromUTF8(problem));
    else
        Say(CountOfRows());

    // Other rows measure afresh; the same rows again (a unit finished) only ever widen.
    if (otherFilter)
        columns_->Reset(&RecordsTable::WidestKnownText);
    columns_->Fit(0, RecordsTable::kPageRows - 1);
    // A count of -1 tells FollowSelection not to look for the old attempt, so another filter
    // clears the selection.
    FollowSelection(otherFilter ? -1 : before, table_->GetNumberRows());
}

void RecordsPage::FitColumnsAfterRead(int first, int last)
{
    // Not while the grid paints: sizing a column repaints it.
    CallAfter([this, first, last] { columns_->Fit(first, last); });
}

void RecordsPage::OnSize(wxSizeEvent& event)
{
    // The grid has to have its new width before the columns are fitted to it.
    Layout();
    // Made partway through CreateControls; a size event that comes sooner finds it empty.
    if (columns_)
        columns_->Apply();
    event.Skip(false);
}

void RecordsPage::OnSelectCell(wxGridEvent& event)
{
    ShowReceiverTextOf(event.GetRow());
    event.Skip();
}

// Keeps selectedRow_ and selectedId_ in step: both are set for a row that can be read, and -1 and
// empty for one that can't. The record belongs to the table's page cache, so the id is kept and
// not the pointer.
void RecordsPage::ShowReceiverTextOf(int row)
{
    const Record* record = table_->RowAt(row);
    selectedRow_ = record ? row : -1;
    selectedId_.reset();
    if (!record) {
        receiverCaption_->SetLabel(_("Select a row to read what its receiver printed."));
        receiverText_->ChangeValue(wxEmptyString);
        return;
    }
    selectedId_ = record->id;
    receiverCaption_->SetLabel(wxString::Format(
        record->receiverText.empty() ? _("The receiver printed nothing during attempt %lld (%s, %s).")
                                     : _("What the receiver printed during attempt %lld (%s, %s):"),
        static_cast<long long>(record->id), wxString::FromUTF8(record->port), wxString::FromUTF8(record->result)));
    receiverText_->ChangeValue(wxString::FromUTF8(ReadableReceiverText(record->receiverText)));
    // The newest lines are the ones that tell how the attempt ended.
    receiverText_->SetInsertionPointEnd();
    receiverText_->ShowPosition(receiverText_->GetLastPosition());
}

// Looks in two places only: with row 4 selected and 10 rows grown to 12, it tries row 6, then row
// 4. The id must match, so another attempt that slid into either place isn't taken for it. Both
// places are worked out before the loop, so the select event that SetGridCursor raises can't shift
// them.
void RecordsPage::FollowSelection(int rowsBefore, int rowsAfter)
{
    if (!selectedId_)
        return;
    // Rows come in newest first: an attempt keeps its place, or moves down by the new rows.
    for (int row : {selectedRow_ + (rowsAfter - rowsBefore), selectedRow_}) {
        const Record* record = rowsBefore >= 0 ? table_->RowAt(row) : nullptr;
        if (record && record->id == *selectedId_) {
            if (row != selectedRow_) {
                grid_->SelectRow(row);
                grid_->SetGridCursor(row, grid_->GetGridCursorCol() < 0 ? 0 : grid_->GetGridCursorCol());
            }
            ShowReceiverTextOf(row);
            return;
        }
    }
    grid_->ClearSelection();
    ShowReceiverTextOf(-1);
}

void RecordsPage::SayReadFailureSoon()
{
    // Not while the grid paints, and not after a Show or refresh since: they read afresh.
    CallAfter([this] {
        if (table_->ReadFailure())
            Say(wxString::FromUTF8(*table_->ReadFailure()));
    });
}

// Three units finishing before the event loop turns give one read, not three: the first call sets
// the flag and the others return.
void RecordsPage::RowsChanged()
{
    if (reloadPending_)
        return;
    reloadPending_ = true;
    CallAfter([this] {
        // Cleared before the read, so a call made during it queues another read instead of being
        // lost.
        reloadPending_ = false;
        // A unit finished: the rows shown are read again under the filter they were shown by,
        // whatever the fields hold meanwhile.
        if (applied_)
            ShowRowsOf(appliedFilter_, *applied_);
    });
}

bool RecordsPage::ExportCsv(const std::string& path)
{
    if (!Reload())
        return false;
    const std::shared_ptr<RecordStore> store = records_.Store();
    // The path is taken as UTF-8, and binary mode keeps Windows from rewriting the line ends.
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    const wxBusyCursor busy;
    try {
        WriteCsvHeader(out);
        if (store)
            store->ForEach(appliedFilter_, [&](const Record& record) {
                // The stream's state goes back with each row, so that ForEach hears of a failed
                // write, for instance on a full disk.
                WriteCsvRow(out, record);
                return static_cast<bool>(out);
            });
        // Closed before the stream is tested, because rows still in the buffer are written only
        // now. A path that couldn't be opened ends in the same test: the stream sets its fail
        // state instead of throwing.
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
