// Host lookups with getaddrinfo(); HostResolver.cpp gives them their deadline.
#include "engine/HostResolver.h"

#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>

namespace KelmorToolSet {

bool LookUpHostNow(const std::string& host, const std::string& service, std::vector<HostAddress>& addresses,
                   int& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only the address families this machine can reach; the service is always a number.
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    errno = 0;
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        // EAI_SYSTEM carries its reason in errno; every other answer means "no such host".
        error = status == EAI_SYSTEM && errno != 0 ? errno : ENXIO;
        return false;
    }
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(at->ai_addr);
        addresses.push_back({at->ai_family, at->ai_socktype, at->ai_protocol,
                             std::vector<unsigned char>(bytes, bytes + at->ai_addrlen)});
    }
    freeaddrinfo(found);
    if (addresses.empty()) {
        error = ENXIO;
        return false;
    }
    return true;
}

std::string NumericHost(const HostAddress& address)
{
    char text[NI_MAXHOST];
    const auto* socketAddress = reinterpret_cast<const sockaddr*>(address.bytes.data());
    if (getnameinfo(socketAddress, static_cast<socklen_t>(address.bytes.size()), text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return {};
    return text;
}

bool IsNumericHost(const std::string& host)
{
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
