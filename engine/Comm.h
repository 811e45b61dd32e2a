#pragma once
// The serial port as the protocol code sees it. One thread uses a port object at a time
// (the line thread that took it); implementations need no locking of their own.
#include <cstddef>
#include <cstdint>

#include "engine/PortStatus.h"

namespace KelmorToolSet {

class Comm {
public:
    // Opens the port with the current settings; false, holding nothing, when any step fails.
    virtual bool Open() = 0;
    // Hands the whole run to the port; always returns 0 (callers do not check): how the
    // write went is in LastStatus().
    virtual int Write(const void* bytes, std::size_t count) = 0;
    // Places up to `count` bytes in `buffer`, waiting at most about 300 ms for them; returns
    // how many came. A read that brings fewer than `count` counts towards silence.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // True from the 21st consecutive short read on.
    virtual bool IsSilent() const = 0;
    virtual void ResetSilence() = 0;
    // Harmless on a closed port.
    virtual void Close() = 0;
    virtual bool SetBaudRate(int32_t rate) = 0;
    virtual ~Comm() = default;
    // The operating system's error number of the last failed Open, 0 after a good one; lets a
    // front end tell a missing port from a busy or forbidden one.
    virtual int OpenError() const { return 0; }
    // Why the last Open failed, with the port's own words where it has them.
    virtual PortStatus OpenStatus() const
    {
        const int error = OpenError();
        return error == 0 ? PortStatus{} : PortStatus{PortCondition::Failed, error, {}};
    }
    // How the last Read, Write or SetBaudRate went. A read that brought less than asked is
    // TimedOut; a port whose device went away reads Lost on every call until it is reopened.
    virtual PortStatus LastStatus() const { return {}; }
};

}  // namespace KelmorToolSet
