// Host lookups with Winsock's getaddrinfo(); HostResolver.cpp gives them their deadline.
// Error numbers are Winsock's (WSAHOST_NOT_FOUND, …).
#include "engine/HostResolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace KelmorToolSet {

namespace {

// Winsock must be started once per process before any other call; it stays up until exit.
bool StartWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

bool LookUpHostNow(const std::string& host, const std::string& service, std::vector<HostAddress>& addresses,
                   int& error)
{
    if (!StartWinsock()) {
        error = WSASYSNOTREADY;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always a number. Unlike posix/HostLookup.cpp no AI_ADDRCONFIG: Windows
    // does not count the loopback interface as configured, so a device server on this very
    // machine would not resolve on a PC without a network.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        error = status;
        return false;
    }
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(at->ai_addr);
        addresses.push_back({at->ai_family, at->ai_socktype, at->ai_protocol,
                             std::vector<unsigned char>(bytes, bytes + at->ai_addrlen)});
    }
    freeaddrinfo(found);
    if (addresses.empty()) {
        error = WSAHOST_NOT_FOUND;
        return false;
    }
    return true;
}

std::string NumericHost(const HostAddress& address)
{
    char text[NI_MAXHOST];
    const auto* socketAddress = reinterpret_cast<const sockaddr*>(address.bytes.data());
    if (!StartWinsock() || getnameinfo(socketAddress, static_cast<socklen_t>(address.bytes.size()), text, sizeof text,
                                       nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

bool IsNumericHost(const std::string& host)
{
    if (!StartWinsock())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    freeaddrinfo(found);
    return true;
}

}  // namespace KelmorToolSet
