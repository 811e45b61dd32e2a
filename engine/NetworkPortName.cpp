/*
 * Tells network port names from local ones and cuts them into scheme, host and port, by text
 * alone. Parsing strips the scheme, then one trailing slash, then splits the rest at its last
 * colon and checks both halves. HostAndPort goes the other way and puts back the brackets that the
 * split took off an IPv6 address.
 */
#include "NetworkPortName.h"

#include <cctype>

namespace KelmorToolSet {

namespace {

constexpr const char kRfc2217Prefix[] = "rfc2217://";
constexpr const char kSocketPrefix[] = "socket://";

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool IsPortNumber(const std::string& digits)
{
    // Five digits at most keep the value at 99999 or less, so the sum can't wrap before the range
    // check.
    if (digits.empty() || digits.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// "HOST:PORT" or "[V6ADDRESS]:PORT" into its parts.
bool SplitHostAndPort(const std::string& rest, std::string& host, std::string& service)
{
    // The last colon is the one before the port: "[::1]:4001" gives "[::1]" and "4001", while
    // "::1:4001" leaves the host "::1", which is refused below for want of brackets.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = rest.substr(0, colon);
    service = rest.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos || host.find('[') != std::string::npos)
        return false;  // an IPv6 address needs its brackets
    return !host.empty() && host.find('/') == std::string::npos && IsPortNumber(service);
}

}  // namespace

bool IsNetworkPortName(const std::string& name)
{
    return StartsWithNoCase(name, kRfc2217Prefix) || StartsWithNoCase(name, kSocketPrefix);
}

bool ParseNetworkPortName(const std::string& name, NetworkPortName& parsed)
{
    std::string rest;
    if (StartsWithNoCase(name, kRfc2217Prefix)) {
        parsed.scheme = NetworkScheme::Rfc2217;
        // sizeof counts the closing null too, hence the minus one.
        rest = name.substr(sizeof kRfc2217Prefix - 1);
    } else if (StartsWithNoCase(name, kSocketPrefix)) {
        parsed.scheme = NetworkScheme::Socket;
        rest = name.substr(sizeof kSocketPrefix - 1);
    } else {
        return false;
    }
    // A trailing slash is what a copied URL often carries; nothing else may follow the port.
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    return SplitHostAndPort(rest, parsed.host, parsed.service);
}

std::string HostAndPort(const NetworkPortName& name)
{
    const bool v6 = name.host.find(':') != std::string::npos;
    return (v6 ? "[" + name.host + "]" : name.host) + ":" + name.service;
}

}  // namespace KelmorToolSet
