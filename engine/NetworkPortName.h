#pragma once
// Port names that lead to a serial port on another machine: "rfc2217://HOST:PORT" (Telnet
// with the COM-PORT-OPTION, the far port set up by us) and "socket://HOST:PORT" (raw TCP,
// the far port set up by its server). Pure: no I/O here.
#include <string>

namespace KelmorToolSet {

enum class NetworkScheme { Rfc2217, Socket };

struct NetworkPortName {
    NetworkScheme scheme = NetworkScheme::Rfc2217;
    std::string host;     // a name or an address; an IPv6 address without its brackets
    std::string service;  // the TCP port, digits only
};

// True when the name starts with one of the schemes above, well formed or not: such a name is
// never a local device.
bool IsNetworkPortName(const std::string& name);
// Splits a network port name; false when it is not one or lacks a host or a port in 1..65535.
bool ParseNetworkPortName(const std::string& name, NetworkPortName& parsed);
// "HOST:PORT" as the operator wrote it (brackets kept for IPv6), for messages.
std::string HostAndPort(const NetworkPortName& name);

}  // namespace KelmorToolSet
