#pragma once
// The Records page: the store's attempts newest first, filtered by port, result, date and
// unit, refreshed as units finish, what the receiver printed for the row selected, and the
// rows exported as CSV in the same form as `upgradectl records --csv`. A filter that does not
// read is marked on its field and not applied: the rows keep the last filter that read, and
// the page says which that is. Report… writes the line report of the rows the filters select
// (the last day when they name no time) as an HTML page in a new file of its own in the
// temporary folder (readable by its owner alone) and opens it in the browser. In a window locked to a station job the page only reads: no export, which
// would write a file the operator picks, and no report, which would open a browser. GUI
// thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/panel.h>

#include "records/RecordTypes.h"

class GridColumnFit;
class RecordKeeping;
class RecordsTable;
class wxChoice;
class wxComboBox;
class wxGrid;
class wxGridEvent;
class wxSizer;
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
    ID_RECORDS_UNIT,
    ID_RECORDS_RECEIVER_TEXT,
    ID_RECORDS_REPORT,
};

class RecordsPage : public wxPanel {
public:
    // `records` outlives the page (the window owns both). `readOnly`: nothing to export.
    RecordsPage(wxWindow* parent, RecordKeeping& records, bool readOnly = false);
    ~RecordsPage() override;

    // Applies the filters' texts and reads the rows they select afresh; false when a filter
    // is malformed (its field marked, the rows and the filter shown left as they were).
    bool Reload();
    // A row was finished: the list is read again soon (several at once, once).
    void RowsChanged();
    // Applies the filters' texts, then writes the rows they select to `path` as CSV; false
    // after telling the operator why (a malformed filter: its field marked).
    bool ExportCsv(const std::string& path);
    // Applies the filters' texts, writes the line report of the rows they select and hands
    // its path to the opener; the path, or empty after telling the operator why.
    std::string WriteReport();
    // What shows a written report (the default browser, unless a test says otherwise); false
    // when nothing could show it.
    using ReportOpener = std::function<bool(const std::string& path)>;
    void SetReportOpener(ReportOpener opener);

    // The filter the controls hold; empty when one is malformed (its field marked).
    std::optional<KelmorToolSet::RecordFilter> Filter();
    void SetFilterTexts(const wxString& port, const wxString& result, const wxString& since, const wxString& until);
    // Only the rows of one unit: its own id or its scanned code (empty: every unit).
    void SetUnitFilter(const wxString& unit);

    wxGrid* Grid() const { return grid_; }
    RecordsTable& Table() const { return *table_; }
    wxString CountText() const;
    // Which filter the rows shown were selected by, in words.
    wxString ShownFilterText() const;
    // What the receiver of the selected row printed, as shown.
    wxTextCtrl* ReceiverText() const { return receiverText_; }
    // The From and To fields, to see their marks.
    wxTextCtrl* SinceField() const { return since_; }
    wxTextCtrl* UntilField() const { return until_; }

private:
    // The filters' texts as the operator wrote them.
    struct FilterTexts {
        wxString port, result, since, until, unit;
        bool operator==(const FilterTexts& other) const;
    };

    void CreateControls(bool readOnly);
    wxSizer* CreateFilterFields();
    void CreateGrid();
    void CreateReceiverPane(wxSizer* column);
    FilterTexts TextsNow() const;
    // Marks a field that does not read (why, in its tip) or takes the mark off.
    void MarkField(wxTextCtrl* field, const wxString& problem, const wxString& hint);
    static wxString Describe(const FilterTexts& texts);
    void ShowRowsOf(const KelmorToolSet::RecordFilter& filter, const FilterTexts& texts);
    void FitColumnsAfterRead(int first, int last);
    void OnShow(wxCommandEvent& event);
    void OnExport(wxCommandEvent& event);
    void OnReport(wxCommandEvent& event);
    // The report's filter: the rows shown, within the time they name, else the last day.
    KelmorToolSet::RecordFilter ReportFilter() const;
    // Writes `html` whole into a new private file in the temporary folder; its path, or empty
    // after telling the operator why.
    std::string WriteWhole(const std::string& html);
    void SayInStatusBar(const wxString& text);
    void OnSelectCell(wxGridEvent& event);
    void OnSize(wxSizeEvent& event);
    void ShowReceiverTextOf(int row);
    // After the rows were read again: the same attempt stays selected where it can be found.
    void FollowSelection(int rowsBefore, int rowsAfter);
    void Say(const wxString& text);
    wxString CountOfRows() const;
    // Puts why the rows could not be read in the count's place, once the grid has painted.
    void SayReadFailureSoon();

    RecordKeeping& records_;
    RecordsTable* table_ = nullptr;  // owned by the grid
    wxGrid* grid_ = nullptr;
    std::unique_ptr<GridColumnFit> columns_;
    wxComboBox* port_ = nullptr;
    wxChoice* result_ = nullptr;
    wxTextCtrl* since_ = nullptr;
    wxTextCtrl* unit_ = nullptr;
    wxTextCtrl* until_ = nullptr;
    wxStaticText* shownFilter_ = nullptr;
    wxStaticText* receiverCaption_ = nullptr;
    wxTextCtrl* receiverText_ = nullptr;
    wxStaticText* countLabel_ = nullptr;
    std::optional<FilterTexts> applied_;  // the filter the rows shown were selected by
    KelmorToolSet::RecordFilter appliedFilter_;
    std::optional<int64_t> selectedId_;   // the attempt whose receiver text is shown
    int selectedRow_ = -1;
    bool reloadPending_ = false;
    ReportOpener openReport_;

    wxDECLARE_EVENT_TABLE();
};
