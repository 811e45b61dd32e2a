/*
 * Starts a run in the UnReady state and gives the states their two ways out: events through the
 * callback and bytes through the port.
 */
#include "ProtocolContext.h"

#include "engine/ProtocolFSMUnReadyState.h"

namespace KelmorToolSet {

ProtocolContext::ProtocolContext() : State(&ProtocolFSMUnReadyState::Instance()) {}

void ProtocolContext::Raise(int32_t code, int32_t value) const
{
    if (Callback != nullptr)
        Callback(LineNumber, code, value);
}

void ProtocolContext::Send(const void* bytes, std::size_t count) const
{
    Port->Write(bytes, count);
    if (SentBytes != nullptr)
        SentBytes->fetch_add(count, std::memory_order_relaxed);
}

}  // namespace KelmorToolSet
