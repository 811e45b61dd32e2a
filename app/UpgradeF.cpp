// The window's construction and layout.
#include "UpgradeF.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "ProgressRepaint.h"
#include "ForwardingIndicator.h"
#include "FullTextStatusBar.h"
#include "RecordKeeping.h"
#include "RecordsPage.h"
#include "StationPage.h"
#include "records/RecordTypes.h"
#include "engine/LineManagerInstance.h"
#include "upgradefile/ForceUpgrade.h"

wxIMPLEMENT_CLASS(UpgradeF, wxFrame);

wxBEGIN_EVENT_TABLE(UpgradeF, wxFrame)
    EVT_CLOSE(UpgradeF::OnClose)
    EVT_BUTTON(ID_START, UpgradeF::OnStart)
    EVT_BUTTON(ID_RESET, UpgradeF::OnReset)
    EVT_GRID_CELL_CHANGED(UpgradeF::OnUsedChanged)
    EVT_TIMER(wxID_ANY, UpgradeF::OnCheckTimer)
wxEND_EVENT_TABLE()

namespace {
const wxColour kPageColour(236, 233, 216);
}

UpgradeF::UpgradeF(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style, const KelmorToolSet::StationJob* job)
{
    // Every download request is answered with the forced header from the start.
    KelmorToolSet::SetForceUpgrade(true);
    // Where the system makes no window (a session without a desktop) there is nothing to
    // build controls on: OnInit finds no handle and ends the program with the reason.
    if (!Create(parent, id, caption, pos, size, style))
        return;
    const auto central = [&job] {
        return KelmorToolSet::CentralAddress(job->central.value_or(std::string()), job->insecureCentral);
    };
    records_ = job ? std::make_unique<RecordKeeping>(job->records, central())
                   : std::make_unique<RecordKeeping>();
    for (int32_t line = 0; line < KelmorToolSet::GetLineManager().LineCount(); ++line) {
        watches_.emplace_back(KelmorToolSet::GetLineManager(), line, &recording_, KelmorToolSet::SystemClock());
        // The Upgrade page waits for a receiver as long as it takes: no stall ends its unit.
        watches_.back().SetStallLimit(std::chrono::hours(24 * 365));
    }

    // Tahoma where it exists; the toolkit's sans-serif otherwise.
    SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxT("Tahoma")));
    SetMenuBar(new wxMenuBar);
    CreateControls(job);

    statusBar_ = new FullTextStatusBar(this, ID_STATUSBAR, wxST_SIZEGRIP | wxNO_BORDER, _("path of the file added."));
    statusBar_->SetFieldsCount(1);
    statusBar_->SetStatusText(_("No File"), 0);
    SetStatusBar(statusBar_);
    forwardingIndicator_ = std::make_unique<ForwardingIndicator>(statusBar_, *records_);

    if (grid_) {
        rateLabel_->SetLabel(_("BaudRate : 115200"));
        FillGrid();
    }
    FileList.AddObserver(this);
    ConnectRecords();
    ConnectStation();
    SetTitle(_(" UpgradeTool "));
    Centre(wxBOTH);
    checkTimer_.SetOwner(this);
    checkTimer_.Start(static_cast<int>(KelmorToolSet::LineWatch::kCheckPeriod.count()));
}

UpgradeF::~UpgradeF()
{
    // The pages use the record keeping, which goes with this object's members: before the
    // frame's own destructor would take the pages down.
    DestroyChildren();
}

void UpgradeF::ConnectRecords()
{
    // In the status bar, when it begins and when it ends: the operator goes on; the Station
    // page offers no unit the file meanwhile.
    records_->OnProblem([this](const std::string& why) {
        const wxString text =
            why.empty() ? _("Recording upgrades again.") : _("Not recording upgrades: ") + wxString::FromUTF8(why);
        // Still to be read once the station has let go of the status bar.
        if (stationPage_->HoldsLines())
            textBeforeStation_ = text;
        statusBar_->SetStatusText(text, 0);
    });
    records_->OnFinished([this](const KelmorToolSet::Record&) { recordsPage_->RowsChanged(); });
}

void UpgradeF::ConnectStation()
{
    // While the station serves its file, the status bar names that file; once every port is
    // released it shows again what it showed before (what the Upgrade page holds), and no
    // word said while the station ran stays behind.
    stationPage_->OnServing([this](const std::string& path) {
        if (!path.empty()) {
            textBeforeStation_ = statusBar_->GetStatusText(0);
            statusBar_->SetStatusText(wxString::FromUTF8(path), 0);
        } else {
            statusBar_->SetStatusText(textBeforeStation_, 0);
        }
    });
}

void UpgradeF::CreateControls(const KelmorToolSet::StationJob* job)
{
    wxPanel* panel = new wxPanel(this, ID_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    wxBoxSizer* panelSizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(panelSizer);

    wxNotebook* notebook = notebook_ = new wxNotebook(panel, ID_NOTEBOOK, wxPoint(6, -1), wxSize(550, 410), wxNO_BORDER);
    notebook->SetToolTip(_("save the print information to a txt file."));
    // Only the background takes the page colour: this toolkit hands a window's foreground
    // colour down to the tab titles and every label inside, which would then vanish into
    // their own background.
    notebook->SetBackgroundColour(kPageColour);
    // A window that can be resized (a station's) gives the pages all of it; the operator's
    // fixed window keeps its pages at the size it has always had.
    panelSizer->Add(notebook, HasFlag(wxRESIZE_BORDER) ? 1 : 0, wxEXPAND | wxALL, 5);

    // Locked to a job, the Upgrade page is never made: none of its commands (another file,
    // another port) exists to be reached.
    if (!job)
        BuildUpgradePage();

    stationPage_ = new StationPage(notebook, *records_, job);
    stationPage_->SetBackgroundColour(kPageColour);
    notebook->AddPage(stationPage_, _("Station"), job != nullptr);
    recordsPage_ = new RecordsPage(notebook, *records_, job != nullptr);
    recordsPage_->SetBackgroundColour(kPageColour);
    notebook->AddPage(recordsPage_, _("Records"), false);
}

void UpgradeF::BuildUpgradePage()
{
    wxPanel* page = new wxPanel(notebook_, ID_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    page->SetBackgroundColour(kPageColour);
    wxBoxSizer* pageSizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(pageSizer);

    pageSizer->Add(new wxBoxSizer(wxHORIZONTAL), 0, wxEXPAND | wxALL, 5);

    wxStaticBox* comBox = new wxStaticBox(page, wxID_ANY, _("COM Status"));
    wxStaticBoxSizer* comBoxSizer = new wxStaticBoxSizer(comBox, wxHORIZONTAL);
    pageSizer->Add(comBoxSizer, 0, wxEXPAND | wxALL, 5);
    wxBoxSizer* comColumn = new wxBoxSizer(wxVERTICAL);
    comBoxSizer->Add(comColumn, 0, wxEXPAND | wxALL, 5);

    BuildGrid(page);
    comColumn->Add(grid_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    comColumn->Add(buttonRow, 0, wxEXPAND | wxALL, 5);
    rateLabel_ = new wxStaticText(page, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxSize(200, -1), 0);
    buttonRow->Add(rateLabel_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (int i = 0; i < 5; ++i)
        buttonRow->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxButton* start = new wxButton(page, ID_START, _("Start"), wxDefaultPosition, wxDefaultSize, 0);
    start->SetToolTip(_("start the upgrade process. if there is a file added, the process will start automatically."));
    buttonRow->Add(start, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttonRow->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxButton* reset = new wxButton(page, ID_RESET, _("Reset"), wxDefaultPosition, wxDefaultSize, 0);
    reset->SetToolTip(_("stop upgrade. if you press this button, you should add new file to start upgrade."));
    buttonRow->Add(reset, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    pageSizer->Add(new wxBoxSizer(wxHORIZONTAL), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    notebook_->AddPage(page, _("Upgrade"), false);
}
