#include "DravenholtApp.h"

#include <cstdio>

#include <wx/image.h>
#include <wx/log.h>

#include "UpgradeF.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
#include "packaging/FindAppDirectory.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;

wxBEGIN_EVENT_TABLE(DravenholtApp, wxApp)
    EVT_UPGRADE(wxID_ANY, DravenholtApp::OnUpgradeEvent)
wxEND_EVENT_TABLE()

bool DravenholtApp::OnInit()
{
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    UpgradeF* window = new UpgradeF(nullptr, ID_UPGRADEF, wxEmptyString, wxDefaultPosition, wxSize(570, 470),
                                    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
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

    if (argc == 3 && argv[1] == wxT("--station"))
        window->OpenStation(argv[2].utf8_string());
    else if (argc == 2 && window->AddUpgradeFile(argv[1].utf8_string()) != -1)
        window->StartUpgrade();

    window->Show(true);
    return true;
}

void DravenholtApp::OnUpgradeEvent(wxUpgradeEvent& event)
{
    UpgradeLineManager& manager = GetLineManager();
    if (event.LineIndex < 0 || event.LineIndex >= manager.LineCount())
        return;
    manager.LineInfo(event.LineIndex)->Update(event.Code, event.Value);
}
