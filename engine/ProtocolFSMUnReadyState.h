#pragma once
// Connected with nothing offered: the PC answers no receiver request, reports silence, and
// waits for the front end to offer an image.
#include "engine/ProtocolFSMState.h"

namespace KelmorToolSet {

class ProtocolFSMUnReadyState : public ProtocolFSMState {
public:
    static const ProtocolFSMUnReadyState& Instance();

    const char* Name() const override { return "UnReady"; }
    void OnSilence(ProtocolContext& context) const override;
    void OnTextMessage(ProtocolContext& context) const override;
    void OnDownloadRequest(ProtocolContext& context) const override;
    void OnUpgradeRequest(ProtocolContext& context) const override;
};

}  // namespace KelmorToolSet
