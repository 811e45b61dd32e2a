#pragma once
// The application: builds the window, connects it to every line, and hands line events
// from the queue to the lines' info records on the GUI thread.
#include <string>

#include <wx/app.h>

class wxUpgradeEvent;

class DravenholtApp : public wxApp {
public:
    bool OnInit() override;
    void OnUpgradeEvent(wxUpgradeEvent& event);

    std::string AppDirectory;

private:
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(DravenholtApp);
