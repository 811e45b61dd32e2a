#include "DravenholtApp.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/log.h>

#include "UpgradeF.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
#include "packaging/FindAppDirectory.h"
#include "station/JobFile.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;

namespace {
// As upgradectl says wrong usage.
constexpr int kRefusedExit = 2;

// The operator's window as it has always been: this size, and nothing to resize.
const wxSize kOperatorWindowSize(570, 470);
constexpr long kOperatorWindowStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX;
// A station's rows carry long port names and reasons: its window starts larger and can be
// resized and maximized, but never beyond what the display leaves for windows.
const wxSize kStationWindowSize(1000, 600);

bool OpensStation(const std::vector<std::string>& args)
{
    return !args.empty() && (args[0] == "--job" || (args.size() == 2 && args[0] == "--station"));
}

wxSize StationWindowSize()
{
    const wxRect usable = wxGetClientDisplayRect();
    if (usable.IsEmpty())
        return kStationWindowSize;
    return wxSize(std::min(kStationWindowSize.x, usable.width), std::min(kStationWindowSize.y, usable.height));
}
}  // namespace

wxBEGIN_EVENT_TABLE(DravenholtApp, wxApp)
    EVT_UPGRADE(wxID_ANY, DravenholtApp::OnUpgradeEvent)
wxEND_EVENT_TABLE()

bool DravenholtApp::OnInit()
{
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i].utf8_string());
    // A refused command line still ends through OnRun, with its own exit code.
    return OpenWindow(args) || refusedExit_ != 0;
}

int DravenholtApp::OnRun()
{
    return refusedExit_ != 0 ? refusedExit_ : wxApp::OnRun();
}

void DravenholtApp::Refuse(const wxString& why)
{
    std::fprintf(stderr, "upgradetool: %s\n", static_cast<const char*>(why.utf8_str()));
    wxSafeShowMessage(_("Station job"), why);
    refusedExit_ = kRefusedExit;
}

std::optional<StationJob> DravenholtApp::TakeJob(const std::vector<std::string>& args)
{
    if (args.size() != 2) {
        Refuse(_("--job takes one job file: upgradetool --job FILE"));
        return std::nullopt;
    }
    StationJob job;
    try {
        job = LoadJobFile(args[1]);
    } catch (const JobFileError& error) {
        Refuse(wxString::FromUTF8(error.what()));
        return std::nullopt;
    }
    // The job's ports are the station's, each named by its fixture slot.
    std::vector<std::string> ports;
    for (const JobPort& port : job.ports)
        ports.push_back(port.label.empty() ? port.port : port.label + "=" + port.port);
    if (!InstallLineManager(std::make_shared<PCCOMLineManager>(ports))) {
        Refuse(_("the job's ports cannot be taken: a port is still in use"));
        return std::nullopt;
    }
    return job;
}

bool DravenholtApp::OpenWindow(const std::vector<std::string>& args)
{
    std::optional<StationJob> job;
    if (!args.empty() && args[0] == "--job") {
        job = TakeJob(args);
        if (!job)
            return false;
    }

    const bool station = OpensStation(args);
    UpgradeF* window = new UpgradeF(nullptr, ID_UPGRADEF, wxEmptyString, wxDefaultPosition,
                                    station ? StationWindowSize() : kOperatorWindowSize,
                                    station ? wxDEFAULT_FRAME_STYLE : kOperatorWindowStyle, job ? &*job : nullptr);
    if (!window->GetHandle()) {
        // The reason on standard error, and in a message box where the system still shows one.
        const wxString why = _("cannot open the window: the system made none (is there a desktop in this session?)");
        std::fprintf(stderr, "upgradetool: %s\n", static_cast<const char*>(why.utf8_str()));
        wxSafeShowMessage(_(" UpgradeTool "), why);
        window->Destroy();
        return false;
    }
    AppDirectory = ProgramDirectory(argv[0].utf8_string());
    window->AppDirectory = AppDirectory;

    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < manager.LineCount(); ++i)
        manager.LineInfo(i)->AddObserver(window);

    if (job)
        window->OpenJob();
    else if (args.size() == 2 && args[0] == "--station")
        window->OpenStation(args[1]);
    else if (args.size() == 1 && window->AddUpgradeFile(args[0]) != -1)
        window->StartUpgrade();

    window->Show(true);
    return true;
}

void DravenholtApp::OnUpgradeEvent(wxUpgradeEvent& event)
{
    DispatchLineEvent(event);
}
