#pragma once
// What a front end can ask of a line or of a group of lines. Called on the front end's
// thread; each call only leaves a request and returns, the line's thread acts on it.
#include <cstdint>

#include "engine/EventCallback.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {

class UpgradeLineBase {
public:
    // Offers the list's entries in order, starting the thread if needed; false for an empty list.
    virtual bool StartList(EventCallback callback, const UpgradeList& list) = 0;
    // Starts the thread (if none runs) with no image offered.
    virtual bool Connect(EventCallback callback) = 0;
    // Cancels a transfer and ends the thread.
    virtual void Stop() = 0;
    // Ends the thread.
    virtual void Disconnect() = 0;
    virtual bool IsListRunning() const = 0;
    virtual void SetBaudRate(int32_t rate) = 0;
    virtual ~UpgradeLineBase() = default;
};

}  // namespace KelmorToolSet
