#pragma once
// Everything one line thread's protocol run needs. Lives on that thread's stack; nothing
// else sees it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/Comm.h"
#include "engine/EventCallback.h"
#include "engine/FrameCodec.h"
#include "upgradefile/UpgradeBuf_ID.h"

namespace KelmorToolSet {

class ProtocolFSMState;
class UpgradeLine;

struct ProtocolContext {
    ProtocolContext();

    EventCallback Callback = nullptr;
    FrameMessage Message;             // the last valid frame received
    std::shared_ptr<Comm> Port;       // open for the context's whole life
    UpgradeBufPtr UpgradeData;        // the image offered to the receiver, may be empty
    int32_t LineNumber = 0;
    const ProtocolFSMState* State;    // one of the shared state objects; UnReady at first
    std::atomic<uint64_t>* SentBytes = nullptr;  // the line's count of bytes written, if any
    UpgradeLine* Line = nullptr;      // the line the thread serves, if any: its request gate
    // An entry was offered and no receiver has asked for its header since: the next request
    // is put to the line's request gate.
    bool FirstRequestSinceOffer = false;

    // Reports an event through the callback; nothing when the line gave none.
    void Raise(int32_t code, int32_t value = 0) const;
    // Writes to the port and counts what was handed over.
    void Send(const void* bytes, std::size_t count) const;
};

}  // namespace KelmorToolSet
