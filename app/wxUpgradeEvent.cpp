#include "wxUpgradeEvent.h"

#include <wx/app.h>

wxDEFINE_EVENT(wxEVT_UPGRADE, wxUpgradeEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxUpgradeEvent, wxNotifyEvent);

wxUpgradeEvent::wxUpgradeEvent() : wxNotifyEvent(wxEVT_UPGRADE, 0), Code(0), Value(0), LineIndex(-1)
{
}

wxUpgradeEvent::wxUpgradeEvent(int32_t line, int32_t code, int32_t value)
    : wxNotifyEvent(wxEVT_UPGRADE, 0), Code(code), Value(value), LineIndex(line)
{
    Allow();
}

void PostUpgradeEvent(int32_t line, int32_t code, int32_t value)
{
    wxUpgradeEvent event(line, code, value);
    if (wxAppConsole* app = wxTheApp)
        app->AddPendingEvent(event);
}
