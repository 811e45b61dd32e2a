#include "ProtocolContext.h"

#include "engine/ProtocolFSMUnReadyState.h"

namespace KelmorToolSet {

ProtocolContext::ProtocolContext() : State(&ProtocolFSMUnReadyState::Instance()) {}

void ProtocolContext::Raise(int32_t code, int32_t value) const
{
    if (Callback != nullptr)
        Callback(LineNumber, code, value);
}

}  // namespace KelmorToolSet
