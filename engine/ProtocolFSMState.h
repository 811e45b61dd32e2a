#pragma once
// A state of the protocol with a receiver. States hold no data: one object of each kind is
// shared by every line thread, and all they change is the context handed to them.
#include "engine/ProtocolContext.h"

namespace KelmorToolSet {

class ProtocolFSMState {
public:
    virtual const char* Name() const = 0;
    // Every operation below refuses by default: EventInvalidStateTransition, nothing else.
    virtual void OnCancelRequest(ProtocolContext& context) const;
    virtual void OnSilence(ProtocolContext& context) const;
    virtual void OnTextMessage(ProtocolContext& context) const;
    virtual void OnUpgradeOk(ProtocolContext& context) const;
    virtual void OnProgressMessage(ProtocolContext& context) const;
    virtual void OnDownloadRequest(ProtocolContext& context) const;
    virtual void OnUpgradeFailure(ProtocolContext& context) const;
    virtual void OnDataRequest(ProtocolContext& context) const;
    virtual void OnUpgradeRequest(ProtocolContext& context) const;
    virtual ~ProtocolFSMState() = default;

protected:
    static void Refuse(ProtocolContext& context);
};

}  // namespace KelmorToolSet
