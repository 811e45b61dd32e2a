#pragma once
// A serial port of this machine. Made fresh for each start of a line's thread, then owned
// and used by that thread alone; destroying it closes the port. Reads take whatever waits
// on the port, up to a few KiB, and hand it out from there: the protocol asks a byte at a
// time, and a burst of text or frames costs one system call instead of one or two a byte.
#include <array>
#include <string>

#include "engine/Comm.h"
#include "engine/ReadTiming.h"
#include "engine/SerialDevice.h"

namespace KelmorToolSet {

class PCCOM : public Comm {
public:
    // Nothing is opened here; the port count of short reads starts at 0.
    PCCOM(int32_t baudRate, std::string portName);
    ~PCCOM() override;
    PCCOM(const PCCOM&) = delete;
    PCCOM& operator=(const PCCOM&) = delete;

    bool Open() override;
    int Write(const void* bytes, std::size_t count) override;
    std::size_t Read(void* buffer, std::size_t count) override;
    bool IsSilent() const override;
    void ResetSilence() override;
    void Close() override;
    // The current rate leaves the port untouched; another rate is applied to an open port.
    bool SetBaudRate(int32_t rate) override;
    int OpenError() const override { return openError_; }
    PortStatus LastStatus() const override { return lastStatus_; }

    int32_t BaudRate() const { return baudRate_; }
    const std::string& PortName() const { return portName_; }
    bool IsOpen() const { return handle_ != SerialDevice::kNoHandle; }

private:
    std::size_t TakeWaiting(unsigned char* bytes, std::size_t count);

    int32_t baudRate_;
    std::string portName_;
    SerialDevice::Handle handle_ = SerialDevice::kNoHandle;
    SilenceCount silence_;
    int openError_ = 0;
    PortStatus lastStatus_;
    // Bytes read from the port and not yet handed out: [inboxStart_, inboxEnd_).
    std::array<unsigned char, 4096> inbox_{};
    std::size_t inboxStart_ = 0;
    std::size_t inboxEnd_ = 0;
};

}  // namespace KelmorToolSet
