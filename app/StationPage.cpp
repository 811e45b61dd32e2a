// The Station page's controls and commands: choose the file, start, stop, and the timer.
#include "StationPage.h"

#include <filesystem>

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/checkbox.h>

#include "Dialogs.h"
#include "RecordKeeping.h"
#include "StationGrid.h"
#include "StationTiles.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "station/LineView.h"
#include "station/LineWatch.h"
#include "station/ScanInput.h"
#include "station/Station.h"
#include "station/UnitIdPattern.h"
#include "upgradefile/AddUpgradeFile.h"
#include "upgradefile/FileProblem.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;

// Both timers report to OnTimer through wxID_ANY, and the handler tells them apart by address.
wxBEGIN_EVENT_TABLE(StationPage, wxPanel)
    EVT_BUTTON(ID_STATION_CHOOSE, StationPage::OnChoose)
    EVT_BUTTON(ID_STATION_START, StationPage::OnStart)
    EVT_BUTTON(ID_STATION_STOP, StationPage::OnStop)
    EVT_TEXT_ENTER(ID_STATION_SCAN, StationPage::OnScanEntered)
    EVT_TIMER(wxID_ANY, StationPage::OnTimer)
wxEND_EVENT_TABLE()

StationPage::StationPage(wxWindow* parent, RecordKeeping& records, const StationJob* job)
    : wxPanel(parent, ID_STATION_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), records_(records),
      timer_(this), drawTimer_(this)
{
    // Copied before the controls are built, because CreateControls picks its layout by whether
    // there is a job.
    if (job)
        job_ = *job;
    CreateControls();
}

StationPage::~StationPage() = default;

// With a job, the file row, the unit id field and the start and stop buttons are not created, so
// code that uses those controls has to rule out a job first.
void StationPage::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    if (job_)
        BuildJobHeader(column);
    else
        BuildFileRow(column);

    wxBoxSizer* unitRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(unitRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    if (job_) {
        // The job names its units: shown, not edited.
        const wxString pattern = job_->unitId ? wxString::FromUTF8(*job_->unitId) : _("not read");
        // Escaped so that an "&" in the pattern is shown as typed and not taken as a keyboard
        // shortcut mark.
        unitRow->Add(new wxStaticText(this, wxID_ANY, wxControl::EscapeMnemonics(_("Unit id pattern: ") + pattern)),
                     1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    } else {
        unitRow->Add(new wxStaticText(this, wxID_ANY, _("Unit id pattern:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        unitIdField_ = new wxTextCtrl(this, ID_STATION_UNIT_ID);
        unitIdField_->SetToolTip(_("finds each unit's own id in what its receiver prints, e.g. Serial: (\\S+); "
                                   "the first group, else the whole match; empty: ids are not read"));
        unitRow->Add(unitIdField_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    }
    unitRow->Add(new wxStaticText(this, wxID_ANY, _("Scan:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    // Without wxTE_PROCESS_ENTER the field would not send the Enter event that OnScanEntered waits
    // for.
    scanField_ = new wxTextCtrl(this, ID_STATION_SCAN, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER);
    scanField_->SetToolTip(_("scan the slot's label, then the unit's code: it goes into that unit's records"));
    unitRow->Add(scanField_, 1, wxALIGN_CENTER_VERTICAL);

    // Slots are added in line order, so a grid row's number is also its line's number; RefreshRow
    // and the event handlers count on that.
    std::vector<wxString> slots;
    UpgradeLineManager& lines = GetLineManager();
    for (int32_t i = 0; i < lines.LineCount(); ++i)
        slots.push_back(wxString::FromUTF8(SlotName(lines.PortLabel(i), lines.PortName(i))));
    grid_ = new StationGrid(this, ID_STATION_GRID, std::move(slots));
    column->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    BuildTiles(column);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttonRow, 0, wxEXPAND | wxALL, 5);
    // A job's station runs from the window's start to its close: nothing to start or stop.
    if (!job_) {
        wxButton* start = new wxButton(this, ID_STATION_START, _("Start station"));
        start->SetToolTip(_("arm every port: each receiver switched on is upgraded, unit after unit"));
        buttonRow->Add(start, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        buttonRow->Add(new wxButton(this, ID_STATION_STOP, _("Stop")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    }
    totalsLabel_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    buttonRow->Add(totalsLabel_, 1, wxALIGN_CENTER_VERTICAL);
    buttonRow->Add(tilesToggle_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);

    noteLabel_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxST_ELLIPSIZE_END);
    column->Add(noteLabel_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
}

void StationPage::BuildFileRow(wxSizer* column)
{
    wxBoxSizer* fileRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(fileRow, 0, wxEXPAND | wxALL, 5);
    wxButton* choose = new wxButton(this, ID_STATION_CHOOSE, wxString::FromUTF8("Choose file…"));
    choose->SetToolTip(_("the .rs232 file or .pck package every port gets"));
    fileRow->Add(choose, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    fileLabel_ = new wxStaticText(this, wxID_ANY, _("No file chosen"), wxDefaultPosition, wxDefaultSize,
                                  wxST_ELLIPSIZE_MIDDLE);
    fileRow->Add(fileLabel_, 1, wxALIGN_CENTER_VERTICAL);
}

// The label may cut a long text short at its end, so the tool tip carries the whole of it.
void StationPage::Note(const wxString& text)
{
    noteLabel_->SetLabel(text);
    noteLabel_->SetToolTip(text);
}

wxString StationPage::NoteText() const
{
    return noteLabel_->GetLabel();
}

wxString StationPage::FileText() const
{
    return fileLabel_ ? fileLabel_->GetLabel() : wxString();
}

wxString StationPage::TotalsText() const
{
    return totalsLabel_->GetLabel();
}

wxGrid* StationPage::Grid() const
{
    return grid_;
}

wxString StationPage::CellTip(int row, int col) const
{
    return grid_->CellTip(row, col);
}

// Reads the file into a list of its own first, so a file that cannot be loaded leaves the present
// file, list and station as they were. Returns true only when the new file has taken their place;
// a page with a job, or one that still holds its lines, refuses.
bool StationPage::LoadFile(const std::string& path)
{
    if (job_)
        return false;
    if (HoldsLines()) {
        Note(_("Stop the station before choosing another file."));
        return false;
    }
    UpgradeList loaded;
    const AddResult added = AddUpgradeFile(loaded, path);
    if (!added.Added()) {
        if (added.HasMessage())
            // The file, and why it cannot be served: the bare error text names neither.
            GetDialogs().ShowMessage(this, wxString::FromUTF8(FileProblem(path, added)),
                                     wxGetTranslation(added.caption), false);
        else
            Note(_("The package holds no entries."));
        return false;
    }
    // The views were built on the station, and the station was given list_ and the address of
    // recording_. They are dropped in that order before the list and the recording are replaced.
    views_.reset();
    station_.reset();
    recording_ = Recording{};
    list_.Entries = loaded.Entries;
    path_ = path;
    fromPackage_ = added.fromPackage;
    // With an error code the size query does not throw; if it fails, the label shows 0 bytes and
    // the load still counts.
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    const wxString name = wxString::FromUTF8(std::filesystem::u8path(path).filename().u8string());
    fileLabel_->SetLabel(wxString::Format(_("%s: %llu bytes, %u %s"), name, static_cast<unsigned long long>(error ? 0 : size),
                                          list_.Count(), list_.Count() == 1 ? _("entry") : _("entries")));
    fileLabel_->SetToolTip(wxString::FromUTF8(path));
    Note(wxEmptyString);
    RefreshAll();
    return true;
}

// Gives the reason for the first condition that is not met, or an empty text when the station may
// start. It also has an effect: it compiles the typed pattern into unitIdPattern_, which
// StartStation then hands to the recording. An empty field leaves that reset, so no ids are read.
// It uses unitIdField_ unchecked, so it must not be called on a page with a job.
wxString StationPage::StartRefusal()
{
    if (list_.Count() == 0)
        return _("Choose a file first.");
    unitIdPattern_.reset();
    if (const std::string pattern = unitIdField_->GetValue().utf8_string(); !pattern.empty()) {
        std::string error;
        unitIdPattern_ = UnitIdPattern::Compile(pattern, error);
        if (!unitIdPattern_)
            return _("Not started: the unit id pattern does not compile: ") + wxString::FromUTF8(error);
    }
    if (!records_.CanRecord())
        return _("Not started: a production line must not run unrecorded, and the record of upgrades cannot be "
                 "used: ") + wxString::FromUTF8(records_.Problem());
    UpgradeLineManager& manager = GetLineManager();
    if (manager.LineCount() == 0)
        return _("Not started: this PC has no serial ports.");
    // One busy port is enough to refuse the whole station, since Run hands the station the manager
    // of all the lines.
    for (int32_t i = 0; i < manager.LineCount(); ++i)
        if (manager.Line(i)->HasThread())
            return _("Not started: a port is still in use on the Upgrade page (press Reset there first).");
    return wxString();
}

bool StationPage::StartStation()
{
    // A job's file and settings are the job's: StartJob runs them.
    if (HoldsLines() || job_)
        return false;
    const wxString refusal = StartRefusal();
    if (!refusal.empty()) {
        Note(refusal);
        // The note's line cuts a long reason short; the operator pressed Start and is owed it whole.
        GetDialogs().ShowMessage(this, refusal, _("Station"), false);
        return false;
    }
    // LoadFile keeps only the package flag from its own AddResult, so a fresh one is filled with
    // just that for the recording.
    AddResult added;
    added.fromPackage = fromPackage_;
    // Kept in a member because Run passes its address to the station, which must not outlive it.
    recording_ = records_.RecordingFor(path_, added);
    recording_.unitIdPattern = unitIdPattern_;
    Run(StationPolicy{});
    return true;
}

// Sets up and starts a station on list_, path_ and recording_, which the caller must have filled.
// Listener, views and scan input are all in place before Start, so a callback or a redraw finds
// them ready.
void StationPage::Run(StationPolicy policy)
{
    // The old views refer to the old station, so they go before it is replaced.
    views_.reset();
    station_ = std::make_unique<Station>(GetLineManager(), list_, PostUpgradeEvent, &recording_);
    station_->SetPolicy(std::move(policy));
    station_->SetListener(this);
    views_ = std::make_unique<LineViews>(*station_, list_.Count());
    std::vector<std::string> labels;
    // Labels are passed in line order, so that the line in a scan's outcome can index
    // station_->Lines().
    for (const StationLine& line : station_->Lines())
        labels.push_back(line.label);
    scanInput_ = std::make_unique<ScanInput>(std::move(labels));
    running_ = true;
    station_->Start();
    timer_.Start(static_cast<int>(LineWatch::kCheckPeriod.count()));
    Note(_("Station running: switch receivers on; take each one off when its row says done."));
    RefreshAll();
    TellServing(path_);
    // The scanner types into whatever has the focus.
    scanField_->SetFocus();
}

// Takes one scan at a time; scanInput_ remembers what came before. Scanning a slot's label picks
// that port and the note asks for a code; the code scanned next is stored for that line's next
// unit. A code with no port picked is reported and not stored.
void StationPage::TakeScan(const wxString& scanned)
{
    if (!running_ || !scanInput_) {
        Note(_("Start the station before scanning."));
        return;
    }
    const ScanOutcome outcome = scanInput_->Take(scanned.utf8_string());
    const auto shown = [this](int32_t line) {
        const StationLine& state = station_->Lines()[static_cast<std::size_t>(line)];
        return wxString::FromUTF8(state.label.empty() ? state.port : state.label);
    };
    switch (outcome.kind) {
    case ScanOutcome::Kind::PortChosen:
        Note(shown(outcome.line) + _(": scan the next unit's code"));
        break;
    case ScanOutcome::Kind::Code:
        station_->SetWaitingCode(outcome.line, outcome.code);
        Note(shown(outcome.line) + _(": code ") + wxString::FromUTF8(outcome.code) + _(" is for the next unit"));
        // Drawn at once, so the operator need not wait for the next timer tick to see the row
        // follow the scan.
        RefreshRow(outcome.line);
        break;
    case ScanOutcome::Kind::NoPort:
        Note(_("Code ") + wxString::FromUTF8(outcome.code) + _(" is for no port: scan the slot's label first"));
        break;
    case ScanOutcome::Kind::Nothing:
        break;
    }
}

void StationPage::OnScanEntered(wxCommandEvent&)
{
    TakeScan(scanField_->GetValue());
    // Cleared whatever the outcome, or the next scan would be appended to this one.
    scanField_->Clear();
    scanField_->SetFocus();
}

// Counts only while the station runs: after a stop it gives 0, even though station_ is kept and
// the ports may still be releasing.
unsigned StationPage::UnitsUnderWay() const
{
    return running_ && station_ ? station_->UnitsUnderWay() : 0;
}

// Lets the units under way end and serves no more. The stop itself comes later, from OnTimer, once
// the count reaches 0; `done` is called after that. With no station running, `done` is called
// before this returns.
void StationPage::FinishThenStop(std::function<void()> done)
{
    if (!running_) {
        if (done)
            done();
        return;
    }
    // An empty function stands in for a missing `done`, because OnTimer takes a set whenFinished_
    // as the sign that a stop is pending.
    whenFinished_ = done ? std::move(done) : [] {};
    station_->FinishUnderWay();
    Note(wxString::Format(_("Finishing %u units under way; no further unit is served."), station_->UnitsUnderWay()));
    RefreshAll();
}

// Returns true when the station has stopped or will stop by itself, false when the operator keeps
// it running; `whenStopped` is then dropped. With no unit under way it stops without asking. After
// LetFinish the callback usually comes only after this has returned. On an immediate stop it runs
// before the return, while ports may still be releasing.
bool StationPage::AskToStop(std::function<void()> whenStopped)
{
    const unsigned underWay = UnitsUnderWay();
    if (underWay == 0) {
        StopStation();
        if (whenStopped)
            whenStopped();
        return true;
    }
    const wxString question = wxString::Format(
        _("%u units are being upgraded. Stopped now, each must be upgraded again (a unit stopped while it "
          "writes its flash may not start)."),
        underWay);
    switch (GetDialogs().AskStop(this, question)) {
    case Dialogs::StopChoice::LetFinish:
        FinishThenStop(std::move(whenStopped));
        return true;
    case Dialogs::StopChoice::StopNow:
        StopStation();
        if (whenStopped)
            whenStopped();
        return true;
    case Dialogs::StopChoice::KeepRunning:
        break;
    }
    return false;
}

// Moves the page from running to releasing. The timer is left on, because OnTimer has yet to see
// the lines go idle, and station_ is kept, so late line events still reach it and the totals stay
// on show.
void StationPage::StopStation()
{
    // Cleared even when nothing runs, so a stop by hand also cancels a finish that was pending,
    // and its callback is not called.
    whenFinished_ = nullptr;
    if (!running_)
        return;
    running_ = false;
    releasing_ = true;
    station_->Stop();
    Note(_("Station stopped: releasing the ports."));
    RefreshAll();
}

// The station takes in each event at once, while drawing is put off through MarkStale, so a burst
// of events costs few redraws.
void StationPage::OnLineEvent(int32_t line, int32_t code, int32_t value)
{
    if (!station_)
        return;
    station_->Apply(line, code, value, LineEventRaisedAt());
    MarkStale(line);
}

void StationPage::MarkStale(int line)
{
    if (!station_ || line < 0 || line >= static_cast<int>(station_->Lines().size()))
        return;
    stale_.resize(station_->Lines().size(), 0);
    if (stale_[static_cast<std::size_t>(line)])
        return;
    stale_[static_cast<std::size_t>(line)] = 1;
    staleRows_.push_back(line);
    // A timer already running is not restarted; otherwise a steady stream of events would keep
    // pushing the drawing back.
    if (!drawTimer_.IsRunning())
        drawTimer_.StartOnce(100);
}

void StationPage::RefreshStaleRows()
{
    std::vector<int> rows;
    // The list is taken over whole before drawing, so a row marked meanwhile goes into a new list
    // and does not disturb this loop.
    rows.swap(staleRows_);
    for (const int row : rows) {
        if (static_cast<std::size_t>(row) < stale_.size())
            stale_[static_cast<std::size_t>(row)] = 0;
        RefreshRow(row);
    }
}

// Text does not mark the row stale; whatever it changes is drawn with the row's next event or the
// next full refresh.
void StationPage::OnLineText(int32_t line, const std::string& text)
{
    if (station_)
        station_->OnText(line, text, LineEventRaisedAt());
}

// The draw timer only redraws the queued rows. The other timer drives the station: it ticks it,
// completes a pending finish, watches the ports being released after a stop, and redraws
// everything.
void StationPage::OnTimer(wxTimerEvent& event)
{
    if (&event.GetTimer() == &drawTimer_) {
        RefreshStaleRows();
        return;
    }
    if (running_) {
        station_->Tick();
        LookAtJobFile();
        // The callback is moved out first because StopStation clears whenFinished_. CallAfter then
        // runs it from the event loop, when this handler, with its refresh below, is over.
        if (whenFinished_ && station_->UnitsUnderWay() == 0) {
            // The units under way have ended: now the station stops, as the operator asked.
            std::function<void()> done = std::move(whenFinished_);
            StopStation();
            CallAfter(done);
        }
    }
    // The timer stops and the listener gets an empty path only when every line is idle, not
    // already when the stop is asked for.
    if (releasing_ && AllLinesIdle(GetLineManager())) {
        releasing_ = false;
        timer_.Stop();
        Note(_("Station stopped: every port released."));
        TellServing(std::string());
    }
    RefreshAll();
}

// Only puts up a note; nothing here holds the unit back. The station calls this as its listener,
// so station_ is set.
void StationPage::OnEarlierUpgrade(const EarlierUpgrade& earlier)
{
    const StationLine& line = station_->Lines()[static_cast<std::size_t>(earlier.line)];
    Note(wxString::FromUTF8((line.label.empty() ? line.port : line.label) + ": unit " + earlier.unit +
                            " already took this file at " + earlier.endedAt));
}

wxFont StationPage::TotalsFont() const
{
    return totalsLabel_->GetFont();
}

// Draws one line's present state in the grid and, while the tiles are shown, in its tile.
// Out-of-range rows are ignored. views_ is used unchecked: Run creates it along with the station,
// and LoadFile drops both.
void StationPage::RefreshRow(int row)
{
    if (!station_ || row < 0 || row >= static_cast<int>(station_->Lines().size()))
        return;
    // One moment serves both calls, so the view is worked out for the same time that was just
    // followed.
    const auto now = LineViews::Clock::now();
    views_->Follow(row, now);
    const LineView view = views_->View(row, now);
    grid_->ShowLine(row, view);
    if (tiles_->IsShown())
        tiles_->SetTile(static_cast<std::size_t>(row), TileOf(view));
}

void StationPage::RefreshAll()
{
    // Every row is drawn below, so the queue is emptied; a draw timer still running will find
    // nothing to do.
    staleRows_.clear();
    stale_.assign(station_ ? station_->Lines().size() : 0, 0);
    if (station_)
        for (int row = 0; row < static_cast<int>(station_->Lines().size()); ++row)
            RefreshRow(row);
    // Comes after all the rows, so one measuring covers every text that changed.
    grid_->FitColumnsIfStale();
    if (!station_) {
        totalsLabel_->SetLabel(wxEmptyString);
        return;
    }
    // Parts that do not apply are left out: 12 good, 1 failed and one fixture to check reads "OK
    // 12, failed 1, 1 fixture to check".
    const TotalsView totals = views_->Totals(LineViews::Clock::now());
    wxString text = wxString::Format(_("OK %u, failed %u"), totals.ok, totals.failed);
    if (totals.other > 0)
        text += wxString::Format(_(", other %u"), totals.other);
    if (totals.unitsPerHour)
        text += wxString::Format(_(", %.0f units per hour"), *totals.unitsPerHour);
    if (totals.fixturesToCheck > 0)
        text += wxString::Format(totals.fixturesToCheck == 1 ? _(", %u fixture to check") : _(", %u fixtures to check"),
                                 totals.fixturesToCheck);
    if (totalsLabel_->GetLabel() != text)
        totalsLabel_->SetLabel(text);
}

void StationPage::ShowNotArmed()
{
    grid_->ShowNotArmed();
    ShowEveryTile();
}

// Holds one listener; a second call replaces the first.
void StationPage::OnServing(std::function<void(const std::string&)> listener)
{
    onServing_ = std::move(listener);
}

void StationPage::TellServing(const std::string& path)
{
    if (onServing_)
        onServing_(path);
}

void StationPage::OnChoose(wxCommandEvent&)
{
    if (job_)
        return;
    // LoadFile checks this too, but asking here spares the operator a file dialog whose choice
    // would be refused.
    if (HoldsLines()) {
        Note(_("Stop the station before choosing another file."));
        return;
    }
    wxString chosen;
    if (GetDialogs().ChooseFile(this, _("Select the file for every port"),
                                wxT("Upgrade files (*.rs232;*.pck)|*.rs232;*.pck|All files (*.*)|*"), chosen))
        LoadFile(chosen.utf8_string());
}

void StationPage::OnStart(wxCommandEvent&)
{
    StartStation();
}

void StationPage::OnStop(wxCommandEvent&)
{
    // No callback is needed, and the answer is ignored: the page's notes tell the operator what
    // happens.
    AskToStop(nullptr);
}
