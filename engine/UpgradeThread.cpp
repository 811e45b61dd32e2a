#include "UpgradeThread.h"

#include <cerrno>

#include "engine/EventCode.h"
#include "engine/FrameCodec.h"
#include "engine/LineManagerInstance.h"
#include "engine/ProtocolContext.h"
#include "engine/ProtocolFSMState.h"
#include "engine/ProtocolFSMUnReadyState.h"
#include "engine/RequestCode.h"
#include "engine/UpgradeLine.h"

namespace KelmorToolSet {

namespace {

const char kUpgradeOkText[] = "Upgrade OK!";
const char kUpgradeFailureText[] = "Upgrade Failure!";
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kNul = 0x00;

void Dispatch(ProtocolContext& context)
{
    const ProtocolFSMState& state = *context.State;
    const ByteBuffer& payload = context.Message.Payload;
    switch (context.Message.Type) {
    case DownloadRequest: state.OnDownloadRequest(context); break;
    case DataRequest: state.OnDataRequest(context); break;
    case StatusText:
        if (payload.find(kUpgradeOkText) != ByteBuffer::npos)
            state.OnUpgradeOk(context);
        else if (payload.find(kUpgradeFailureText) != ByteBuffer::npos)
            state.OnUpgradeFailure(context);
        else
            state.OnTextMessage(context);
        break;
    case WriteProgress: state.OnProgressMessage(context); break;
    default: break;  // types the PC has no use for
    }
}

// The start byte has been read. A frame cut short is dropped without a word; the next byte
// is looked at afresh.
void ReceiveFrame(ProtocolContext& context, UpgradeLine& line)
{
    unsigned char frame[kMaxFrameSize];
    frame[0] = kFrameStart;
    if (context.Port->Read(frame + 1, 1) != 1)
        return;
    const std::size_t rest = std::size_t{frame[1]} + 1;  // type, payload, CRC, end byte
    if (context.Port->Read(frame + 2, rest) != rest)
        return;
    if (!ParseFrame(frame, rest + 2, context.Message)) {
        context.Raise(EventInvalidFrame);
        return;
    }
    // A result's reason is the text printed just before it: noted before anything after it
    // can be heard.
    if (context.Message.Type == StatusText)
        line.NoteTextBeforeStatus();
    Dispatch(context);
}

constexpr std::size_t kTextEventEvery = 4096;

void ReceiveByte(ProtocolContext& context, UpgradeLine& line)
{
    unsigned char byte = 0;
    if (context.Port->Read(&byte, 1) == 0) {
        if (line.HasText())
            context.Raise(EventText);
        return;
    }
    if (byte == kFrameStart) {
        ReceiveFrame(context, line);
    } else if (byte == kLineFeed) {
        line.AppendText(static_cast<char>(byte));
        context.Raise(EventText);
    } else if (byte != kNul) {
        // Text that never ends its line is still handed on every few KiB, so a listener that
        // takes text on EventText keeps the line's share of it small.
        if (line.AppendText(static_cast<char>(byte)) % kTextEventEvery == 0)
            context.Raise(EventText);
    }
}

// The port is closed before the line reads idle, so whoever waits for idleness may reopen
// it at once; after SetIdle the thread touches nothing shared.
int EndOnRequest(ProtocolContext& context, UpgradeLine& line)
{
    context.Port->Close();
    context.UpgradeData.reset();
    context.Raise(EventDisconnected);
    line.SetIdle(true);
    return 0;
}

// Acts on the line's pending request; true when the thread must end.
bool TakeRequest(ProtocolContext& context, UpgradeLine& line)
{
    switch (line.TakeRequest()) {
    case RequestUpgrade:
        context.UpgradeData = line.TakeUpgradeData();
        context.FirstRequestSinceOffer = true;
        context.State->OnUpgradeRequest(context);
        return false;
    case RequestCancel:
        context.State->OnCancelRequest(context);
        context.State = &ProtocolFSMUnReadyState::Instance();
        return true;
    case RequestDisconnect:
        return true;
    case RequestBaudRate:
        context.Port->SetBaudRate(line.GetBaudRate());
        context.Raise(EventBaudRateApplied);
        return false;
    default:
        return false;
    }
}

bool IsFault(const PortStatus& status)
{
    return status.condition == PortCondition::Lost || status.condition == PortCondition::Failed;
}

// Hands the line the port's faults as they come and go, so a front end can tell a dead port
// from a quiet one; a quiet line (TimedOut) is no news.
void NoteFaults(const Comm& port, UpgradeLine& line, bool& faultNoted)
{
    const PortStatus status = port.LastStatus();
    if (IsFault(status)) {
        if (!faultNoted)
            line.SetIoStatus(status);
        faultNoted = true;
    } else if (status.IsFine() && faultNoted) {
        line.SetIoStatus(status);
        faultNoted = false;
    }
}

int RunProtocol(ProtocolContext& context, UpgradeLine& line)
{
    bool faultNoted = false;
    for (;;) {
        if (context.Port->IsSilent()) {
            line.NoteQuiet();
            context.State->OnSilence(context);
        }
        if (TakeRequest(context, line))
            return EndOnRequest(context, line);
        ReceiveByte(context, line);
        NoteFaults(*context.Port, line, faultNoted);
    }
}

}  // namespace

int UpgradeThread(int32_t lineNumber)
{
    std::shared_ptr<UpgradeLine> line = GetLineManager().Line(lineNumber);
    if (!line)
        return -1;
    line->SetIdle(false);

    ProtocolContext context;
    context.Callback = line->GetCallback();
    context.LineNumber = lineNumber;
    context.SentBytes = &line->SentBytesCounter();
    context.Line = line.get();
    context.Port = line->TakeComm();
    if (!context.Port || !context.Port->Open()) {
        line->SetOpenStatus(context.Port ? context.Port->OpenStatus() : PortStatus{PortCondition::Failed, ENODEV, {}});
        context.Port.reset();
        context.Raise(EventOpenFailed);
        line->SetIdle(true);
        return -1;
    }
    line->SetOpenStatus(PortStatus{});
    context.Raise(EventConnected);
    return RunProtocol(context, *line);
}

}  // namespace KelmorToolSet
