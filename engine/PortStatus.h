#pragma once
// How a port's last operation went, captured where the OS call failed and carried up to
// the front ends, which alone turn it into words (PortFailureText).
#include <string>

namespace KelmorToolSet {

enum class PortCondition {
    Fine,      // the operation did what was asked
    TimedOut,  // nothing (or not everything) came or went within the bound: a quiet line
    Lost,      // the device is gone: adapter unplugged, far end closed, connection dropped
    Failed,    // any other refusal; `error` says which
};

struct PortStatus {
    PortCondition condition = PortCondition::Fine;
    int error = 0;       // the operating system's error number, 0 when there was none
    std::string detail;  // a port's own words where an error number says too little (a
                         // network server's refusal); empty for local ports

    bool IsLost() const { return condition == PortCondition::Lost; }
    bool IsFine() const { return condition == PortCondition::Fine; }
};

}  // namespace KelmorToolSet
