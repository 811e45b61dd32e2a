#pragma once
// The operator's window: one grid row per serial line, Start and Reset, and the display of
// what the lines report. Locked to a station job it has only the Station page (the job's
// station, nothing to change) and the Records page (to read). Everything here runs on the
// GUI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "engine/CompositeUpgradeLine.h"
#include "packaging/ChosenFile.h"
#include "station/LineWatch.h"
#include "station/Recording.h"
#include "station/StationJob.h"
#include "upgradefile/Observer.h"
#include "upgradefile/UpgradeList.h"

class ProgressRepaint;
class ForwardingIndicator;
class RecordKeeping;
class RecordsPage;
class StationPage;
class wxGrid;
class wxNotebook;
class wxGridEvent;
class wxStaticText;
class wxStatusBar;

// Identifiers of the window and its controls.
enum {
    ID_UPGRADEF = 10028,
    ID_STATUSBAR = 10029,
    ID_PANEL = 10030,
    ID_NOTEBOOK = 10031,
    ID_PAGE = 10032,
    ID_GRID = 10034,
    ID_START = 10037,
    ID_RESET = 10038,
};

class UpgradeF : public wxFrame, public KelmorToolSet::Observer {
public:
    // With `job` the window is locked to it: no Upgrade page is made, and its records go where
    // the job says.
    UpgradeF(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
             long style, const KelmorToolSet::StationJob* job = nullptr);
    ~UpgradeF() override;

    // The add sequence on the window's list; the index of the first added entry or -1 after
    // telling the operator why (a package without entries fails silently). With `packaged`
    // (what a packaging wrote to `path`), those bytes are added and recorded, not the path's.
    int AddUpgradeFile(const std::string& path, const KelmorToolSet::ByteBuffer* packaged = nullptr);
    // Start's file step: dialog, packaging, add. True when a file was added.
    bool ChooseUpgradeFile();
    // Starts the file list on every used line.
    void StartUpgrade();
    // `upgradetool --station FILE`: the Station page, FILE armed on every port.
    void OpenStation(const std::string& path);
    // `upgradetool --job FILE`, on a window made with the job: its station started; the status
    // bar says why when nothing could be armed.
    void OpenJob();

    void OnStart(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnUsedChanged(wxGridEvent& event);
    // Every LineWatch::kCheckPeriod: the records' state, and ports that went away.
    void OnCheckTimer(wxTimerEvent& event);

    void SetLineStatus(int line, const wxString& text);
    // progress runs from 0 to 120 (finished); shown as (progress * 100) / 120 percent, 0 clears.
    void SetLineProgress(int line, uint32_t progress);

    // Observer: line events arrive here on the GUI thread.
    void OnText(int32_t line, const std::string& text) override;
    void OnEvent(int32_t line, int32_t code, int32_t value) override;
    void OnListChanged() override;

    std::string AppDirectory;
    KelmorToolSet::CompositeUpgradeLine UsedLines;
    KelmorToolSet::UpgradeList FileList;

    // The Upgrade page's grid and rate; null in a window locked to a job.
    wxGrid* Grid() const { return grid_; }
    wxStatusBar* StatusBar() const { return statusBar_; }
    wxStaticText* RateLabel() const { return rateLabel_; }
    wxNotebook* Notebook() const { return notebook_; }
    StationPage& Station() const { return *stationPage_; }
    RecordsPage& Records() const { return *recordsPage_; }

private:
    void CreateControls(const KelmorToolSet::StationJob* job);
    void BuildUpgradePage();
    void BuildGrid(wxWindow* parent);
    void FillGrid();
    // Packages key.bin, logo.bin and DDF files into .rs232, points path at the result and
    // hands back the bytes written there (left empty when nothing needed packaging); false
    // (after telling the operator) when packaging failed.
    bool PackageChosenFile(std::string& path, KelmorToolSet::ByteBuffer& written);
    void ShowAddFailure(const std::string& caption, const std::string& message);
    void WindUpAfterSuccess(int32_t line, KelmorToolSet::AfterUpgradeOk after);
    // The attempts under way end as the operator's stop (Reset, another file, close).
    void EndAttemptsByOperator();
    // Once the station has let go of the lines, this page's watches count from there.
    void TakeLinesBackFromStation();
    void StartOnIdleLine(int32_t line);
    void ClearAllProgress();
    // While the station holds the lines the Upgrade page's buttons do nothing; true after
    // saying so in the status bar.
    bool RefusedForStation();
    void ConnectRecords();
    // The station's file in the status bar while the station serves it.
    void ConnectStation();
    // Runs the packaging of a chosen key, logo or DDF file off the GUI thread, with a busy
    // box whose Cancel ends the converter.
    KelmorToolSet::ChosenFileResult PackageWhileBusy(const std::string& path);

    wxGrid* grid_ = nullptr;
    std::unique_ptr<ProgressRepaint> progressRepaint_;
    wxStaticText* rateLabel_ = nullptr;
    wxStatusBar* statusBar_ = nullptr;
    wxNotebook* notebook_ = nullptr;
    std::unique_ptr<RecordKeeping> records_;
    std::unique_ptr<ForwardingIndicator> forwardingIndicator_;
    // The Upgrade page's lines: what each event means, and the rows of their attempts with
    // the file it loaded last.
    KelmorToolSet::Recording recording_;
    std::vector<KelmorToolSet::LineWatch> watches_;
    wxTimer checkTimer_;
    bool stationHeldLines_ = false;
    // The status bar's text from before the station took it, shown again once it lets go.
    wxString textBeforeStation_;
    StationPage* stationPage_ = nullptr;
    RecordsPage* recordsPage_ = nullptr;

    wxDECLARE_CLASS(UpgradeF);
    wxDECLARE_EVENT_TABLE();
};
