#pragma once
// A second status-bar field, shown only while the window forwards its records to a central
// database: how many rows wait to be sent and since when, refreshed every few seconds.
// GUI thread only.
#include <wx/timer.h>

class RecordKeeping;
class wxStatusBar;

class ForwardingIndicator : public wxTimer {
public:
    // Adds the field and starts when `records` forwards; otherwise does nothing at all, and
    // the status bar keeps its single field. Both must outlive this object.
    ForwardingIndicator(wxStatusBar* statusBar, const RecordKeeping& records);

    void Notify() override;

private:
    wxStatusBar* statusBar_;
    const RecordKeeping& records_;
};
