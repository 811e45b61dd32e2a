/*
 * Carries bytes between the protocol and one serial device, keeping bytes that arrived early in an
 * inbox. Read empties the inbox first and goes to the device only for what is still short, so the
 * inbox is empty whenever a device read starts. How a transfer went is found in lastStatus_, not
 * in Write's result, which is 0 either way.
 */
#include "PCCOM.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace KelmorToolSet {

PCCOM::PCCOM(int32_t baudRate, std::string portName) : baudRate_(baudRate), portName_(std::move(portName)) {}

PCCOM::~PCCOM()
{
    Close();
}

bool PCCOM::Open()
{
    // Opening an open port starts afresh: the old handle is released and waiting bytes are
    // dropped.
    Close();
    int error = 0;
    handle_ = SerialDevice::Open(portName_, baudRate_, error);
    openError_ = IsOpen() ? 0 : error;
    lastStatus_ = PortStatus{};
    return IsOpen();
}

int PCCOM::Write(const void* bytes, std::size_t count)
{
    if (!IsOpen())
        lastStatus_ = PortStatus{PortCondition::Failed, EBADF, {}};
    else if (count > 0)
        lastStatus_ = SerialDevice::Write(handle_, bytes, count);
    return 0;
}

std::size_t PCCOM::Read(void* buffer, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = TakeWaiting(bytes, count);
    lastStatus_ = PortStatus{};
    // With 10 bytes asked and 4 waiting, 6 are still wanted; if the device then yields 50, 6 go to
    // the caller and 44 stay in the inbox for the next call.
    for (int attempt = 0; attempt < kReadAttempts && total < count; ++attempt) {
        const std::size_t wanted = count - total;
        if (wanted >= inbox_.size()) {
            // As large a read as the inbox: straight into the caller's buffer.
            const SerialDevice::ReadResult once = SerialDevice::ReadOnce(handle_, bytes + total, wanted, wanted);
            total += once.count;
            lastStatus_ = once.status;
            continue;
        }
        const SerialDevice::ReadResult once = SerialDevice::ReadOnce(handle_, inbox_.data(), wanted, inbox_.size());
        inboxStart_ = 0;
        inboxEnd_ = once.count;
        total += TakeWaiting(bytes + total, wanted);
        lastStatus_ = once.status;
    }
    // A read that ends with even one byte missing is noted as short.
    silence_.Note(total == count);
    return total;
}

std::size_t PCCOM::TakeWaiting(unsigned char* bytes, std::size_t count)
{
    const std::size_t taken = std::min(count, inboxEnd_ - inboxStart_);
    std::memcpy(bytes, inbox_.data() + inboxStart_, taken);
    inboxStart_ += taken;
    return taken;
}

bool PCCOM::IsSilent() const
{
    return silence_.IsSilent();
}

void PCCOM::ResetSilence()
{
    silence_.Reset();
}

void PCCOM::Close()
{
    // What the port said before it closed is no answer to anything asked after it reopens.
    inboxStart_ = inboxEnd_ = 0;
    if (!IsOpen())
        return;
    SerialDevice::Close(handle_);
    handle_ = SerialDevice::kNoHandle;
}

bool PCCOM::SetBaudRate(int32_t rate)
{
    if (rate == baudRate_)
        return true;
    // Stored before the open check, so that a closed port takes the new rate at its next Open.
    baudRate_ = rate;
    if (!IsOpen())
        return true;
    int error = 0;
    const bool applied = SerialDevice::ApplyBaudRate(handle_, rate, error);
    lastStatus_ = applied ? PortStatus{} : PortStatus{PortCondition::Failed, error, {}};
    return applied;
}

}  // namespace KelmorToolSet
