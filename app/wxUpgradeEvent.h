#pragma once
// Carries one line event (line, code, value) from a line's thread to the GUI thread.
#include <chrono>
#include <cstdint>

#include <wx/event.h>

class wxUpgradeEvent : public wxNotifyEvent {
public:
    wxUpgradeEvent();
    wxUpgradeEvent(int32_t line, int32_t code, int32_t value);
    wxEvent* Clone() const override { return new wxUpgradeEvent(*this); }

    int32_t Code;
    int32_t Value;
    int32_t LineIndex;
    // When the line's thread raised it: rows are stamped with this, however late it is handled.
    std::chrono::steady_clock::time_point RaisedAt;

private:
    wxDECLARE_DYNAMIC_CLASS(wxUpgradeEvent);
};

wxDECLARE_EVENT(wxEVT_UPGRADE, wxUpgradeEvent);

typedef void (wxEvtHandler::*wxUpgradeEventFunction)(wxUpgradeEvent&);
#define wxUpgradeEventHandler(func) wxEVENT_HANDLER_CAST(wxUpgradeEventFunction, func)
#define EVT_UPGRADE(id, func) wx__DECLARE_EVT1(wxEVT_UPGRADE, id, wxUpgradeEventHandler(func))

// The event callback handed to every line the window starts. Called on a line's thread;
// only queues a copy for the application object, or drops the event when there is none.
void PostUpgradeEvent(int32_t line, int32_t code, int32_t value);

// GUI thread: when the line event being handled now was raised (its observers read it); the
// time now when none is.
std::chrono::steady_clock::time_point LineEventRaisedAt();
// Handles `event` with LineEventRaisedAt() telling its time.
void DispatchLineEvent(const wxUpgradeEvent& event);
