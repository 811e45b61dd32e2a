/*
 * Brings line events from the threads that raise them to the GUI thread, keeping the moment each
 * was raised. PostUpgradeEvent stamps and queues an event on the application object;
 * DispatchLineEvent later passes its code and value to the line's info, while LineEventRaisedAt
 * answers with that stamp.
 */
#include "wxUpgradeEvent.h"

#include <optional>

#include <wx/app.h>

#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLineInfo.h"
#include "engine/UpgradeLineManager.h"

wxDEFINE_EVENT(wxEVT_UPGRADE, wxUpgradeEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxUpgradeEvent, wxNotifyEvent);

wxUpgradeEvent::wxUpgradeEvent() : wxNotifyEvent(wxEVT_UPGRADE, 0), Code(0), Value(0), LineIndex(-1)
{
}

wxUpgradeEvent::wxUpgradeEvent(int32_t line, int32_t code, int32_t value)
    : wxNotifyEvent(wxEVT_UPGRADE, 0), Code(code), Value(value), LineIndex(line),
      RaisedAt(std::chrono::steady_clock::now())
{
    Allow();
}

namespace {

// The GUI thread's only: set while one event is handed to the line's observers.
std::optional<std::chrono::steady_clock::time_point> handlingRaisedAt;

}  // namespace

std::chrono::steady_clock::time_point LineEventRaisedAt()
{
    return handlingRaisedAt.value_or(std::chrono::steady_clock::now());
}

void DispatchLineEvent(const wxUpgradeEvent& event)
{
    KelmorToolSet::UpgradeLineManager& manager = KelmorToolSet::GetLineManager();
    // A default-constructed event has line -1 and ends here.
    if (event.LineIndex < 0 || event.LineIndex >= manager.LineCount())
        return;
    // Must be set before Update and cleared after it, or later callers outside any event would
    // read a stale time.
    handlingRaisedAt = event.RaisedAt;
    manager.LineInfo(event.LineIndex)->Update(event.Code, event.Value);
    handlingRaisedAt.reset();
}

void PostUpgradeEvent(int32_t line, int32_t code, int32_t value)
{
    wxUpgradeEvent event(line, code, value);
    if (wxAppConsole* app = wxTheApp)
        app->AddPendingEvent(event);
}
