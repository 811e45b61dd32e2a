#pragma once
// The window's modal dialogs, reached through one seam so tests can answer them without a
// person; the program always uses the real dialogs.
#include <memory>

#include <wx/string.h>

class wxWindow;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The open-file dialog; true and the chosen path when the operator confirmed with OK.
    virtual bool ChooseFile(wxWindow* parent, const wxString& message, const wxString& wildcard, wxString& path);
    // The save-file dialog, offering `name`; true and the chosen path when confirmed. It asks
    // before overwriting a file.
    virtual bool ChooseSaveFile(wxWindow* parent, const wxString& message, const wxString& wildcard,
                                const wxString& name, wxString& path);
    // A modal message box with an OK button; returns when it was closed.
    virtual void ShowMessage(wxWindow* parent, const wxString& text, const wxString& caption, bool centred);
    // Units are under way and the operator asked to stop: let them finish first, stop them
    // now, or keep the station running.
    enum class StopChoice { LetFinish, StopNow, KeepRunning };
    virtual StopChoice AskStop(wxWindow* parent, const wxString& text);
};

Dialogs& GetDialogs();
// Replaces the dialogs (tests); nullptr restores the real ones.
void SetDialogs(std::unique_ptr<Dialogs> dialogs);
