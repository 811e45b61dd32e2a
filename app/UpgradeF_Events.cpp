// What the window shows for each line event, the wind-up after a success and the automatic
// start on a quiet line.
#include <wx/statusbr.h>

#include "Dialogs.h"
#include "UpgradeF.h"
#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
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
        SetLineProgress(line, static_cast<uint32_t>(value) * 20u / 100u + 100u);
        break;
    case EventBlockSent:
        if (const uint32_t progress = BlockProgress(line, value))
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

// The transfer covers 10 to 110 of the 0..120 scale; 0 means "leave the progress as it is"
// for a line with no current entry or an entry that claims no data.
uint32_t UpgradeF::BlockProgress(int32_t line, int32_t offset) const
{
    const UpgradeBufPtr entry = GetLineManager().Line(line)->CurrentListEntry();
    if (!entry || entry->Header.DataLength == 0)
        return 0;
    // Wide arithmetic: images above 42 MiB would overflow 32 bits.
    return static_cast<uint32_t>(uint64_t(static_cast<uint32_t>(offset)) * 100u / entry->Header.DataLength + 10u);
}

void UpgradeF::WindUpAfterSuccess(int32_t line)
{
    const auto reporting = GetLineManager().Line(line);
    if (reporting->IsListRunning()) {
        // A further entry of the list goes to the same receiver: leave the line connected
        // so its next download request gets it.
        if (reporting->NextInList())
            return;
        SetLineStatus(line, _(" upgrade finished "));
        if (!UsedLines.IsListRunning())
            GetDialogs().ShowMessage(this, _(" upgrade finished "), _("Upgrade Event"), false);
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
