/*
 * Serves an offered image to a receiver: a download request is answered with the header, data
 * requests with blocks and their checksums, and both leave the state unchanged so that the
 * receiver may ask again. Success, failure and cancel each raise their event and then go through
 * LeaveForUnReady, which drops the image. A request that can't be decoded or answered raises
 * EventInvalidFrame and sends nothing.
 */
#include "ProtocolFSMUpgradeReadyState.h"

#include "engine/EventCode.h"
#include "engine/ImageAnswers.h"
#include "engine/ProtocolFSMUnReadyState.h"
#include "engine/UpgradeLine.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/ForceUpgrade.h"

namespace KelmorToolSet {

const ProtocolFSMUpgradeReadyState& ProtocolFSMUpgradeReadyState::Instance()
{
    static const ProtocolFSMUpgradeReadyState state;
    return state;
}

void ProtocolFSMUpgradeReadyState::LeaveForUnReady(ProtocolContext& context)
{
    context.UpgradeData.reset();
    context.State = &ProtocolFSMUnReadyState::Instance();
    // Short reads can pile up while this state ignores silence; without the reset UnReady could
    // report EventIdle at once.
    context.Port->ResetSilence();
}

void ProtocolFSMUpgradeReadyState::OnCancelRequest(ProtocolContext& context) const
{
    context.Raise(EventUserCanceled);
    LeaveForUnReady(context);
}

void ProtocolFSMUpgradeReadyState::OnSilence(ProtocolContext&) const
{
    // The receiver is being restarted by hand; however long that takes, keep waiting.
}

void ProtocolFSMUpgradeReadyState::OnTextMessage(ProtocolContext& context) const
{
    context.Raise(EventText);
}

void ProtocolFSMUpgradeReadyState::OnUpgradeOk(ProtocolContext& context) const
{
    // The id is read before LeaveForUnReady releases the image; -1 stands for no image.
    context.Raise(EventUpgradeOk, context.UpgradeData ? context.UpgradeData->Id : -1);
    LeaveForUnReady(context);
}

void ProtocolFSMUpgradeReadyState::OnUpgradeFailure(ProtocolContext& context) const
{
    context.Raise(EventUpgradeFailed);
    LeaveForUnReady(context);
}

void ProtocolFSMUpgradeReadyState::OnProgressMessage(ProtocolContext& context) const
{
    int32_t percent = 0;
    if (!DecodeWriteProgress(context.Message.Payload, percent)) {
        context.Raise(EventInvalidFrame);
        return;
    }
    context.Raise(EventWriteProgress, percent);
}

namespace {

// The first request after an offer: if the line's gate says another receiver asks, that
// receiver gets the file from its first entry, decided before any answer goes out.
void PutFirstRequestToTheGate(ProtocolContext& context)
{
    if (!context.FirstRequestSinceOffer)
        return;
    // Cleared before the gate is asked, so one offer leads to one question at most, whatever the
    // gate answers.
    context.FirstRequestSinceOffer = false;
    if (!context.Line || !context.Line->AnotherReceiverAsks())
        return;
    // If the line has no first entry, the image already offered stays in place, and the event is
    // raised all the same.
    if (UpgradeBufPtr first = context.Line->FirstEntry())
        context.UpgradeData = std::move(first);
    context.Raise(EventNewReceiver);
}

}  // namespace

void ProtocolFSMUpgradeReadyState::OnDownloadRequest(ProtocolContext& context) const
{
    PutFirstRequestToTheGate(context);
    // Worked out after the gate, which may have swapped the image and with it the Forced flag.
    const bool forced = GetForceUpgrade() || (context.UpgradeData && context.UpgradeData->Forced);
    ByteBuffer frame;
    if (!BuildHeaderAnswer(context.UpgradeData.get(), forced, frame)) {
        context.Raise(EventInvalidFrame);
        return;
    }
    context.Send(frame.data(), frame.size());
    context.Raise(EventConnectionEstablished);
}

void ProtocolFSMUpgradeReadyState::OnDataRequest(ProtocolContext& context) const
{
    BlockRequest request;
    const char* block = nullptr;
    if (!DecodeDataRequest(context.Message.Payload, request) ||
        !LocateBlock(context.UpgradeData.get(), request, block)) {
        context.Raise(EventInvalidFrame);
        return;
    }
    // The block and its CRC go in two writes, so the block is never copied.
    context.Send(block, request.Length);
    // The CRC covers the block alone and follows it, so a request for 1024 bytes puts 1028 on the
    // port.
    ByteBuffer crc;
    AppendBigEndian32(crc, Crc32(block, request.Length));
    context.Send(crc.data(), crc.size());
    context.Raise(EventBlockSent, static_cast<int32_t>(request.Offset));
}

}  // namespace KelmorToolSet
