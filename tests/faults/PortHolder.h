#pragma once
// Another program that has a serial port open and locked, as a terminal program would: a
// child process that opens the device, takes its lock, and on request reports what has been
// waiting in the port for it and whether its line settings are still its own.
#include <string>
#include <sys/types.h>

namespace faulttest {

class PortHolder {
public:
    // Starts the child and waits until it holds the port; throws when it cannot.
    explicit PortHolder(const std::string& device);
    // Ends the child if Release() was not called.
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // The child reads what the port holds for it now (waiting up to a second for the first
    // byte) and sends it back.
    std::string ReadWaiting();
    // True when the child's line settings are still those it found on opening.
    bool SettingsUntouched();
    // The child closes the port and exits; returns once it has.
    void Release();

private:
    std::string Ask(char command);

    pid_t child_ = -1;
    int channel_ = -1;  // the parent's end of a socket pair to the child
};

}  // namespace faulttest
