#pragma once
// A virtual serial cable for the demo: a pseudo-terminal pair, one end a device path the
// engine opens like any port, the other a descriptor the simulated receiver talks on.
// Each platform makes it in a file of its own (posix/VirtualCable.cpp).
#include <string>

namespace upgradectl {

class VirtualCable {
public:
    // Throws std::runtime_error when the system cannot make one.
    VirtualCable();
    ~VirtualCable();
    VirtualCable(const VirtualCable&) = delete;
    VirtualCable& operator=(const VirtualCable&) = delete;

    const std::string& DevicePath() const { return devicePath_; }
    int ReceiverEnd() const { return receiverEnd_; }

private:
    int receiverEnd_ = -1;
    int keepOpen_ = -1;  // holds the device end open so the receiver end never sees a hang-up
    std::string devicePath_;
};

}  // namespace upgradectl
