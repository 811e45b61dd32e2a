#pragma once
// The Station page: every port armed with one file at once, unit after unit, hands-free,
// by the same Station and LineWatch that `upgradectl station` drives. The window hands
// it the lines' events while it holds the lines (from Start until every port is released
// after Stop); a timer looks after what raises no event (lost ports, stalls) and the rates.
// The page is the controller (the file, the station's life, the job lock, the scans); what a
// line looks like is its view (station/LineView), drawn by the grid (StationGrid) or, behind
// a toggle, as large tiles (StationTiles) for a screen read from across the line; the choice
// lasts as long as the window.
// Locked to a station job, the page offers the operator nothing that changes what is loaded
// or how: the job's name, software and hash are shown large, the station runs from the
// window's start to its close, and only the scan field takes input. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "StationGrid.h"
#include "station/Recording.h"
#include "station/StationJob.h"
#include "station/StationListener.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {
class FileGuard;
class LineViews;
class ScanInput;
class Station;
struct StationPolicy;
class UnitIdPattern;
}
class RecordKeeping;
class StationGrid;
class StationTiles;
class wxGrid;
class wxStaticText;
class wxTextCtrl;
class wxCheckBox;

enum {
    ID_STATION_PAGE = 10040,
    ID_STATION_GRID,
    ID_STATION_CHOOSE,
    ID_STATION_START,
    ID_STATION_STOP,
    ID_STATION_UNIT_ID,
    ID_STATION_SCAN,
    ID_STATION_TILES,
    ID_STATION_TILE_VIEW,
};

class StationPage : public wxPanel, public KelmorToolSet::StationListener {
public:
    // `records` outlives the page (the window owns both). With `job` the page is locked to it.
    StationPage(wxWindow* parent, RecordKeeping& records, const KelmorToolSet::StationJob* job = nullptr);
    ~StationPage() override;

    // Loads `path` as the file every port gets; false after telling the operator why.
    bool LoadFile(const std::string& path);
    // Arms every port; false (with the reason on the page) when it cannot start.
    bool StartStation();
    // Locked to a job: its file, checked against the job's hash, armed on every port with the
    // job's retries, fixture health and file guard. Empty when armed; otherwise why nothing
    // is (both hashes when the file is not the one the job names).
    std::string StartJob();
    // Hears, while the station runs, why every port is held because the job's file on disk is
    // not the one the job names, and an empty text once it is again.
    void OnFileProblem(std::function<void(const std::string&)> listener);
    // The job the page is locked to; null without one.
    const KelmorToolSet::StationJob* Job() const { return job_ ? &*job_ : nullptr; }
    // Hears the path of the file the station serves when it starts, and an empty text once
    // every port is released after Stop.
    void OnServing(std::function<void(const std::string&)> listener);
    // Releases every port; a unit in progress is recorded as canceled. Every row shows the
    // port stopped, its progress and rate cleared.
    void StopStation();
    // Units being served now (sending, writing, between a package's entries).
    unsigned UnitsUnderWay() const;
    // No further unit is served; once the units under way have ended, the station stops and
    // `done` is called (on the GUI thread).
    void FinishThenStop(std::function<void()> done);
    // The operator asked to stop: with units under way, asks whether to let them finish
    // first. False when the station keeps running.
    bool AskToStop(std::function<void()> whenStopped);
    // True from Start until every port is released after Stop: the lines' events are ours.
    bool HoldsLines() const { return running_ || releasing_; }
    bool Running() const { return running_; }

    void OnLineEvent(int32_t line, int32_t code, int32_t value);
    // The station tells the page; the rows are refreshed after every event and tick anyway.
    void OnEarlierUpgrade(const KelmorToolSet::EarlierUpgrade& earlier) override;
    void OnLineText(int32_t line, const std::string& text);
    // What a barcode scanner typed into the scan field (or a test): a port's label chooses the
    // port, the next line is the code of the next unit on it.
    void TakeScan(const wxString& scanned);

    // What the page shows, for tests and the window.
    wxGrid* Grid() const;
    // What the tool tip says over a cell: a port's whole name, a text its column cuts short,
    // else what the grid is.
    wxString CellTip(int row, int col) const;
    wxString FileText() const;
    wxString TotalsText() const;
    wxString NoteText() const;
    // The job's name, and its file's software version and hash prefix, as shown; empty
    // without a job.
    wxString JobText() const;
    wxTextCtrl* UnitIdField() const { return unitIdField_; }
    // The tiles instead of the grid (true), or the grid again; as the toggle does.
    void ShowTiles(bool tiles);
    bool TilesShown() const;
    StationTiles* Tiles() const { return tiles_; }
    wxCheckBox* TilesToggle() const { return tilesToggle_; }
    // The totals' letters: they grow with the page while the tiles are shown.
    wxFont TotalsFont() const;
    wxTextCtrl* ScanField() const { return scanField_; }

private:
    void CreateControls();
    void BuildFileRow(wxSizer* column);
    void BuildJobHeader(wxSizer* column);
    void BuildGrid();
    // Runs the loaded list with the recording made for it.
    void Run(KelmorToolSet::StationPolicy policy);
    void ShowJobFile();
    // The job's file on disk compared again, told when what is wrong with it changes.
    void LookAtJobFile();
    void OnChoose(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnScanEntered(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void Note(const wxString& text);
    // Why the station cannot start now; empty when it can. Compiles the unit-id pattern.
    wxString StartRefusal();
    // The line's view, drawn in the grid and, while they are shown, in its tile.
    void RefreshRow(int line);
    void RefreshAll();
    // An event marks its own line; the marked lines are drawn at most ten times a second.
    void MarkStale(int line);
    void RefreshStaleRows();
    void BuildTiles(wxSizer* column);
    void ShowEveryTile();
    void OnTilesToggled(wxCommandEvent& event);
    void OnPageSize(wxSizeEvent& event);
    void FitTotalsFont();
    void ShowNotArmed();
    void TellServing(const std::string& path);

    RecordKeeping& records_;
    std::optional<KelmorToolSet::StationJob> job_;
    std::shared_ptr<KelmorToolSet::FileGuard> fileGuard_;
    std::string fileProblem_;
    std::function<void(const std::string&)> onFileProblem_;
    std::function<void(const std::string&)> onServing_;
    KelmorToolSet::UpgradeList list_;
    std::string path_;
    bool fromPackage_ = false;
    KelmorToolSet::Recording recording_;
    std::unique_ptr<KelmorToolSet::Station> station_;
    std::unique_ptr<KelmorToolSet::LineViews> views_;
    std::shared_ptr<const KelmorToolSet::UnitIdPattern> unitIdPattern_;
    std::unique_ptr<KelmorToolSet::ScanInput> scanInput_;
    bool running_ = false;
    bool releasing_ = false;
    std::function<void()> whenFinished_;  // set while the units under way finish
    wxTimer timer_;
    wxTimer drawTimer_;
    std::vector<int> staleRows_;
    std::vector<char> stale_;

    StationGrid* grid_ = nullptr;
    StationTiles* tiles_ = nullptr;
    wxCheckBox* tilesToggle_ = nullptr;
    wxStaticText* fileLabel_ = nullptr;
    wxStaticText* jobNameLabel_ = nullptr;
    wxStaticText* jobFileLabel_ = nullptr;
    wxStaticText* totalsLabel_ = nullptr;
    wxFont totalsFont_;  // the totals' letters beside the grid
    wxStaticText* noteLabel_ = nullptr;
    wxTextCtrl* unitIdField_ = nullptr;
    wxTextCtrl* scanField_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};
