// What the window shows for each line event, the wind-up after a success, the automatic
// start on a quiet line, and what raises no event (a port that went away).
#include <wx/statusbr.h>

#include "Dialogs.h"
#include "RecordKeeping.h"
#include "StationPage.h"
#include "UpgradeF.h"
#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/LineProgress.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
#include "engine/PortFailureText.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;

void UpgradeF::OnText(int32_t line, const std::string& text)
{
    // Received text stays in the line's log; the grid does not show it. A record keeps what
    // the receiver printed during its attempt.
    if (stationPage_->HoldsLines())
        stationPage_->OnLineText(line, text);
    else if (line >= 0 && line < static_cast<int32_t>(watches_.size()))
        watches_[static_cast<std::size_t>(line)].OnText(text, LineEventRaisedAt());
}

void UpgradeF::OnListChanged()
{
}

void UpgradeF::TakeLinesBackFromStation()
{
    if (!stationHeldLines_ || stationPage_->HoldsLines())
        return;
    // Every line is idle now; what the station's units took is not this page's.
    stationHeldLines_ = false;
    for (LineWatch& watch : watches_)
        watch.TakeLineBack();
}

void UpgradeF::OnEvent(int32_t line, int32_t code, int32_t value)
{
    TakeLinesBackFromStation();
    // The station's lines are the station's alone: no automatic start, no wind-up here.
    if (stationPage_->HoldsLines()) {
        stationHeldLines_ = true;
        stationPage_->OnLineEvent(line, code, value);
        return;
    }
    // A window locked to a job starts no line of its own.
    if (!grid_ || line < 0 || line >= static_cast<int32_t>(watches_.size()))
        return;
    // What the event means for the line (its row, its progress, a package's next entry)
    // before the window shows it.
    LineWatch& watch = watches_[static_cast<std::size_t>(line)];
    const LineNews news = watch.Apply(code, value, LineEventRaisedAt());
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
    case EventBlockSent:
        if (news == LineNews::Progress)
            SetLineProgress(line, watch.Progress());
        break;
    case EventInvalidFrame:
        SetLineStatus(line, _("InvalidFrame\r\n"));
        break;
    case EventInvalidStateTransition:
        SetLineStatus(line, _("InvalidStateTransition\r\n"));
        break;
    case EventUpgradeOk:
        if (news == LineNews::EntryDone)
            break;  // the same receiver asks for the next entry: the line stays connected
        // A success the line's watch did not count (no transfer of this session's) is still
        // wound up as the window always has.
        WindUpAfterSuccess(line, news == LineNews::UnitOk ? watch.LastAdvance()
                                                           : AdvanceAfterUpgradeOk(*GetLineManager().Line(line)));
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

void UpgradeF::WindUpAfterSuccess(int32_t line, AfterUpgradeOk after)
{
    switch (after) {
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

void UpgradeF::OnCheckTimer(wxTimerEvent&)
{
    records_->Poll();
    TakeLinesBackFromStation();
    if (stationPage_->HoldsLines()) {
        stationHeldLines_ = true;
        return;
    }
    // A port that went away raises no event; its line would only wait on it. Its attempt is
    // recorded port-lost and the line released, as upgradectl does.
    const auto now = LineWatch::Clock::now();
    for (int32_t line = 0; line < static_cast<int32_t>(watches_.size()); ++line)
        if (watches_[static_cast<std::size_t>(line)].Look(now) == LineNews::PortLost)
            GetLineManager().Line(line)->Disconnect();
}

void UpgradeF::EndAttemptsByOperator()
{
    const auto now = LineWatch::Clock::now();
    for (LineWatch& watch : watches_)
        watch.EndByOperator(now);
}
