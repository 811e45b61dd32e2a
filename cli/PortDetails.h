#pragma once
// What this machine knows about a serial device beyond its path: the stable names that
// point at it and, for USB adapters, who made it. Each platform fills it in a file of its
// own (posix/PortDetails.cpp).
#include <string>
#include <vector>

namespace upgradectl {

struct PortDetails {
    std::vector<std::string> byId;    // links under /dev/serial/by-id naming this device
    std::vector<std::string> byPath;  // links under /dev/serial/by-path (stable per socket)
    std::string description;
    std::string manufacturer;
    std::string serialNumber;
    std::string vidPid;               // "0403:6001", empty when not a USB device
};

PortDetails DescribePort(const std::string& device);

}  // namespace upgradectl
