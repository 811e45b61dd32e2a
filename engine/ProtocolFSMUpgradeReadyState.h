#pragma once
// An image is offered: the PC answers the receiver's header and block requests from it until
// the receiver reports a result or the front end cancels.
#include "engine/ProtocolFSMState.h"

namespace KelmorToolSet {

class ProtocolFSMUpgradeReadyState : public ProtocolFSMState {
public:
    static const ProtocolFSMUpgradeReadyState& Instance();

    const char* Name() const override { return "UpgradeReady"; }
    void OnCancelRequest(ProtocolContext& context) const override;
    void OnSilence(ProtocolContext& context) const override;
    void OnTextMessage(ProtocolContext& context) const override;
    void OnUpgradeOk(ProtocolContext& context) const override;
    void OnProgressMessage(ProtocolContext& context) const override;
    void OnDownloadRequest(ProtocolContext& context) const override;
    void OnUpgradeFailure(ProtocolContext& context) const override;
    void OnDataRequest(ProtocolContext& context) const override;

private:
    // Releases the image and goes back to waiting for the next offer.
    static void LeaveForUnReady(ProtocolContext& context);
};

}  // namespace KelmorToolSet
