#include "DravenholtApp.h"

#include <wx/image.h>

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
    AppDirectory = ProgramDirectory(argv[0].utf8_string());
    window->AppDirectory = AppDirectory;

    UpgradeLineManager& manager = GetLineManager();
    for (int32_t i = 0; i < manager.LineCount(); ++i)
        manager.LineInfo(i)->AddObserver(window);

    if (argc == 2 && window->AddUpgradeFile(argv[1].utf8_string()) != -1)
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
