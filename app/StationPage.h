#pragma once
// The Station page: every port armed with one file at once, unit after unit, hands-free,
// by the same Station and LineWatch that `upgradectl station` drives. The window hands
// it the lines' events while it holds the lines (from Start until every port is released
// after Stop); a timer looks after what raises no event (lost ports, stalls) and the rates.
// GUI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <wx/panel.h>
#include <wx/timer.h>

#include "station/Recording.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {
class ScanInput;
class Station;
class UnitIdPattern;
}
class ProgressRepaint;
class RecordKeeping;
class wxGrid;
class wxStaticText;
class wxTextCtrl;

enum {
    ID_STATION_PAGE = 10040,
    ID_STATION_GRID,
    ID_STATION_CHOOSE,
    ID_STATION_START,
    ID_STATION_STOP,
    ID_STATION_UNIT_ID,
    ID_STATION_SCAN,
};

class StationPage : public wxPanel {
public:
    // `records` outlives the page (the window owns both).
    StationPage(wxWindow* parent, RecordKeeping& records);
    ~StationPage() override;

    // Loads `path` as the file every port gets; false after telling the operator why.
    bool LoadFile(const std::string& path);
    // Arms every port; false (with the reason on the page) when it cannot start.
    bool StartStation();
    // Releases every port; a unit in progress is recorded as canceled.
    void StopStation();
    // True from Start until every port is released after Stop: the lines' events are ours.
    bool HoldsLines() const { return running_ || releasing_; }
    bool Running() const { return running_; }

    void OnLineEvent(int32_t line, int32_t code, int32_t value);
    void OnLineText(int32_t line, const std::string& text);
    // What a barcode scanner typed into the scan field (or a test): a port's label chooses the
    // port, the next line is the code of the next unit on it.
    void TakeScan(const wxString& scanned);

    // What the page shows, for tests and the window.
    wxGrid* Grid() const { return grid_; }
    wxString FileText() const;
    wxString TotalsText() const;
    wxString NoteText() const;
    wxTextCtrl* UnitIdField() const { return unitIdField_; }
    wxTextCtrl* ScanField() const { return scanField_; }

private:
    void CreateControls();
    void BuildGrid();
    void OnChoose(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnScanEntered(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void Note(const wxString& text);
    // Why the station cannot start now; empty when it can. Compiles the unit-id pattern.
    wxString StartRefusal();
    void RefreshRow(int line);
    void RefreshAll();
    void SetCell(int row, int col, const wxString& text);

    RecordKeeping& records_;
    KelmorToolSet::UpgradeList list_;
    std::string path_;
    bool fromPackage_ = false;
    KelmorToolSet::Recording recording_;
    std::unique_ptr<KelmorToolSet::Station> station_;
    std::shared_ptr<const KelmorToolSet::UnitIdPattern> unitIdPattern_;
    std::unique_ptr<KelmorToolSet::ScanInput> scanInput_;
    bool running_ = false;
    bool releasing_ = false;
    wxTimer timer_;

    wxGrid* grid_ = nullptr;
    std::unique_ptr<ProgressRepaint> progressRepaint_;
    wxStaticText* fileLabel_ = nullptr;
    wxStaticText* totalsLabel_ = nullptr;
    wxStaticText* noteLabel_ = nullptr;
    wxTextCtrl* unitIdField_ = nullptr;
    wxTextCtrl* scanField_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};
