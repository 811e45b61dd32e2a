/*
 * Shows modal wxWidgets dialogs and turns their answers into plain results, through one
 * replaceable object. SetDialogs() destroys the object it replaces, so a reference from
 * GetDialogs() must not be kept across that call.
 */
#include "Dialogs.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

bool Dialogs::ChooseFile(wxWindow* parent, const wxString& message, const wxString& wildcard, wxString& path)
{
    // The operator may type the name of a file that does not exist; the add then says so.
    wxFileDialog dialog(parent, message, wxEmptyString, wxEmptyString, wildcard, wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // The path is written only after OK, so a cancelled dialog leaves the caller's value as it
    // was.
    path = dialog.GetPath();
    return true;
}

bool Dialogs::ChooseSaveFile(wxWindow* parent, const wxString& message, const wxString& wildcard,
                             const wxString& name, wxString& path)
{
    wxFileDialog dialog(parent, message, wxEmptyString, name, wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    path = dialog.GetPath();
    return true;
}

void Dialogs::ShowMessage(wxWindow* parent, const wxString& text, const wxString& caption, bool centred)
{
    wxMessageBox(text, caption, wxOK | (centred ? wxCENTRE : 0), parent);
}

Dialogs::StopChoice Dialogs::AskStop(wxWindow* parent, const wxString& text)
{
    wxMessageDialog dialog(parent, text, _("Station"), wxYES_NO | wxCANCEL | wxICON_QUESTION);
    dialog.SetYesNoCancelLabels(_("Let them finish"), _("Stop them now"), _("Keep running"));
    switch (dialog.ShowModal()) {
    case wxID_YES: return StopChoice::LetFinish;
    case wxID_NO: return StopChoice::StopNow;
    // Cancel and closing the dialog both end here, so a dismissed question stops nothing.
    default: return StopChoice::KeepRunning;
    }
}

namespace {
std::unique_ptr<Dialogs>& Installed()
{
    // Made on the first call, so code that runs during static initialization can already use it,
    // whatever the order of the source files.
    static std::unique_ptr<Dialogs> dialogs = std::make_unique<Dialogs>();
    return dialogs;
}
}  // namespace

Dialogs& GetDialogs()
{
    return *Installed();
}

void SetDialogs(std::unique_ptr<Dialogs> dialogs)
{
    Installed() = dialogs ? std::move(dialogs) : std::make_unique<Dialogs>();
}
