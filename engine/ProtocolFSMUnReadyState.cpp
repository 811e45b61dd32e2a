#include "ProtocolFSMUnReadyState.h"

#include "engine/EventCode.h"
#include "engine/ProtocolFSMUpgradeReadyState.h"

namespace KelmorToolSet {

const ProtocolFSMUnReadyState& ProtocolFSMUnReadyState::Instance()
{
    static const ProtocolFSMUnReadyState state;
    return state;
}

void ProtocolFSMUnReadyState::OnSilence(ProtocolContext& context) const
{
    // Not reset here: while the silence lasts the front end hears of it on every turn.
    context.Raise(EventIdle);
}

void ProtocolFSMUnReadyState::OnTextMessage(ProtocolContext& context) const
{
    context.Raise(EventText);
}

void ProtocolFSMUnReadyState::OnDownloadRequest(ProtocolContext& context) const
{
    context.Raise(EventUnreadyForRequest);
}

void ProtocolFSMUnReadyState::OnUpgradeRequest(ProtocolContext& context) const
{
    context.Raise(EventReady);
    context.State = &ProtocolFSMUpgradeReadyState::Instance();
    context.Port->ResetSilence();
}

}  // namespace KelmorToolSet
