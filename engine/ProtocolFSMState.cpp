/*
 * Supplies the answer for an operation that a state doesn't override: one event is raised, and the
 * context's state, image and port stay as they are, so the run goes on where it was.
 */
#include "ProtocolFSMState.h"

#include "engine/EventCode.h"

namespace KelmorToolSet {

void ProtocolFSMState::Refuse(ProtocolContext& context)
{
    context.Raise(EventInvalidStateTransition);
}

void ProtocolFSMState::OnCancelRequest(ProtocolContext& context) const { Refuse(context); }
void ProtocolFSMState::OnSilence(ProtocolContext& context) const { Refuse(context); }
void ProtocolFSMState::OnTextMessage(ProtocolContext& context) const { Refuse(context); }
void ProtocolFSMState::OnUpgradeOk(ProtocolContext& context) const { Refuse(context); }
void ProtocolFSMState::OnProgressMessage(ProtocolContext& context) const { Refuse(context); }
void ProtocolFSMState::OnDownloadRequest(ProtocolContext& context) const { Refuse(context); }
void ProtocolFSMState::OnUpgradeFailure(ProtocolContext& context) const { Refuse(context); }
// A data request in the UnReady state ends up here, for instance, as that state doesn't override
// it.
void ProtocolFSMState::OnDataRequest(ProtocolContext& context) const { Refuse(context); }
void ProtocolFSMState::OnUpgradeRequest(ProtocolContext& context) const { Refuse(context); }

}  // namespace KelmorToolSet
