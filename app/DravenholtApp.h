#pragma once
// The application: builds the window, connects it to every line, and hands line events
// from the queue to the lines' info records on the GUI thread.
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>

#include "station/StationJob.h"

class wxUpgradeEvent;

class DravenholtApp : public wxApp {
public:
    bool OnInit() override;
    // A command line that was refused made no window: the program ends with its exit code.
    int OnRun() override;
    void OnUpgradeEvent(wxUpgradeEvent& event);

    // Builds and shows the window for the arguments after the program's name: none, FILE,
    // `--station FILE` or `--job FILE`. False when no window was made; after a refused
    // command line RefusedExitCode() says so. The operator's window has its fixed size; a
    // station's (`--station`, `--job`) is larger and can be resized.
    bool OpenWindow(const std::vector<std::string>& args);
    // 2 after a command line that was refused (and the reason told); 0 otherwise.
    int RefusedExitCode() const { return refusedExit_; }

    std::string AppDirectory;

private:
    // `--job FILE`: the job, with the line manager made over its ports; empty after telling
    // why it was refused.
    std::optional<KelmorToolSet::StationJob> TakeJob(const std::vector<std::string>& args);
    // On standard error, and in a message box where the system shows one.
    void Refuse(const wxString& why);

    int refusedExit_ = 0;

    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(DravenholtApp);
