// What the window shows for each line event, the wind-up after a success and the automatic
// start on a quiet line.
#include <wx/statusbr.h>

#include "Dialogs.h"
#include "UpgradeF.h"
#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;

void UpgradeF::OnText(int32_t, const std::string&)
{
    // Received text stays in the line's log; the grid does not show it.
}

void UpgradeF::OnListChanged()
{
}

void UpgradeF::OnEvent(int32_t line, int32_t code, int32_t value)
{
    switch (code) {
    case EventDisconnected:
        SetLineStatus(line, _(" disconnect "));
        SetLineProgress(line, 0);
        break;
    case EventConnected:
        SetLineStatus(line, _("Connected"));
        break;
    case EventOpenFailed:
        SetLineStatus(line, _("Cannot Open COM"));
        break;
    case EventReady:
        SetLineStatus(line, _(" PC is ready, please restart the STB "));
        break;
    case EventUnreadyForRequest:
        SetLineStatus(line, _("UnreadyForRequest\r\n"));
        break;
    case EventConnectionEstablished:
        SetLineStatus(line, _(" connection establish "));
        break;
    case EventWriteProgress:
        SetLineProgress(line, WriteProgress(value));
        break;
    case EventBlockSent:
        if (const uint32_t progress = BlockProgress(*GetLineManager().Line(line), value))
            SetLineProgress(line, progress);
        break;
    case EventInvalidFrame:
        SetLineStatus(line, _("InvalidFrame\r\n"));
        break;
    case EventInvalidStateTransition:
        SetLineStatus(line, _("InvalidStateTransition\r\n"));
        break;
    case EventUpgradeOk:
        WindUpAfterSuccess(line);
        break;
    case EventUpgradeFailed:
        SetLineStatus(line, _("Upgrade failed"));
        break;
    case EventUserCanceled:
        SetLineProgress(line, 0);
        SetLineStatus(line, _("User canceled"));
        break;
    case EventIdle:
        StartOnIdleLine(line);
        break;
    default:
        break;
    }
}

void UpgradeF::WindUpAfterSuccess(int32_t line)
{
    switch (AdvanceAfterUpgradeOk(*GetLineManager().Line(line))) {
    case AfterUpgradeOk::NextEntryOffered:
        // A further entry of the list goes to the same receiver: leave the line connected
        // so its next download request gets it.
        return;
    case AfterUpgradeOk::ListFinished:
        SetLineStatus(line, _(" upgrade finished "));
        if (!UsedLines.IsListRunning())
            GetDialogs().ShowMessage(this, _(" upgrade finished "), _("Upgrade Event"), false);
        break;
    case AfterUpgradeOk::NoList:
        break;
    }
    ClearAllProgress();
    UsedLines.Disconnect();
    if (FileList.Count() > 0) {
        FileList.Remove(1);
        StatusBar()->SetStatusText(_(" No File "), 0);
    }
}

void UpgradeF::StartOnIdleLine(int32_t line)
{
    if (FileList.Count() == 0)
        return;
    const auto idle = GetLineManager().Line(line);
    if (idle->IsListRunning())
        return;
    idle->StartList(PostUpgradeEvent, FileList);
}
