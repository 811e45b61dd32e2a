#pragma once
// The Records page: the store's attempts newest first, filtered by port, result and date,
// refreshed as units finish, and exported as CSV in the same form as `upgradectl records
// --csv`. In a window locked to a station job the page only reads: no export, which would
// write a file the operator picks. GUI thread only.
#include <optional>
#include <string>

#include <wx/panel.h>

#include "records/RecordTypes.h"

class RecordKeeping;
class RecordsTable;
class wxChoice;
class wxComboBox;
class wxGrid;
class wxStaticText;
class wxTextCtrl;

enum {
    ID_RECORDS_PAGE = 10050,
    ID_RECORDS_GRID,
    ID_RECORDS_PORT,
    ID_RECORDS_RESULT,
    ID_RECORDS_SINCE,
    ID_RECORDS_UNTIL,
    ID_RECORDS_SHOW,
    ID_RECORDS_EXPORT,
};

class RecordsPage : public wxPanel {
public:
    // `records` outlives the page (the window owns both). `readOnly`: nothing to export.
    RecordsPage(wxWindow* parent, RecordKeeping& records, bool readOnly = false);

    // Reads the rows the filters select afresh; false (the reason shown) when a filter is malformed.
    bool Reload();
    // A row was finished: the list is read again soon (several at once, once).
    void RowsChanged();
    // Writes the rows the filters select to `path` as CSV; false after telling the operator why.
    bool ExportCsv(const std::string& path);

    // The filter the controls hold; empty (the reason shown) when one is malformed.
    std::optional<KelmorToolSet::RecordFilter> Filter();
    void SetFilterTexts(const wxString& port, const wxString& result, const wxString& since, const wxString& until);
    // Only the rows of one unit: its own id or its scanned code (empty: every unit).
    void SetUnitFilter(const wxString& unit);

    wxGrid* Grid() const { return grid_; }
    RecordsTable& Table() const { return *table_; }
    wxString CountText() const;

private:
    void CreateControls(bool readOnly);
    void OnShow(wxCommandEvent& event);
    void OnExport(wxCommandEvent& event);
    void Say(const wxString& text);
    // Puts why the rows could not be read in the count's place, once the grid has painted.
    void SayReadFailureSoon();

    RecordKeeping& records_;
    RecordsTable* table_ = nullptr;  // owned by the grid
    wxGrid* grid_ = nullptr;
    wxComboBox* port_ = nullptr;
    wxChoice* result_ = nullptr;
    wxTextCtrl* since_ = nullptr;
    wxTextCtrl* unit_ = nullptr;
    wxTextCtrl* until_ = nullptr;
    wxStaticText* countLabel_ = nullptr;
    bool reloadPending_ = false;

    wxDECLARE_EVENT_TABLE();
};
