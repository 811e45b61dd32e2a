#pragma once
// The window's status bar, whose first field is read whole in its tool tip whenever the field
// cuts it short (a long reason why nothing is recorded, a deep path); while it fits, the tool
// tip is the one the bar was given. GUI thread only.
#include <wx/statusbr.h>

class FullTextStatusBar : public wxStatusBar {
public:
    FullTextStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& tip);

protected:
    void DoUpdateStatusText(int number) override;

private:
    void OnSize(wxSizeEvent& event);
    bool FirstFieldCut();
    void ShowTip();

    wxString tip_;
};
