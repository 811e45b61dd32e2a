/*
 * Turns operator and request text into plain values by strict parsing: anything that is not
 * exactly the expected form is refused rather than repaired. ParseServeAddress settles the
 * loopback flag through IsLoopbackHost, which rests on FirstOctet. ReadServeToken and
 * BearerMatches are the two ends of the token check, and no state is shared between calls.
 */
#include "ServeAddress.h"

#include <array>
#include <fstream>
#include <stdexcept>

#include "records/Sha256.h"

namespace KelmorToolSet {

namespace {

bool AllDigits(const std::string& text)
{
    // Empty text is refused here, so callers can hand what passes to std::stoi without it throwing
    // on an empty string.
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The first of four dotted numbers 0..255, or -1 when `host` is not a dotted IPv4 address.
int FirstOctet(const std::string& host)
{
    int first = -1;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        // The fourth part takes all the remaining text, so "1.2.3.4.5" fails on "4.5" instead of
        // being read as four numbers.
        const std::size_t end = part < 3 ? host.find('.', start) : host.size();
        if (end == std::string::npos)
            return -1;
        const std::string digits = host.substr(start, end - start);
        // The length is checked before std::stoi, which would throw on a number too long for an
        // int.
        if (!AllDigits(digits) || digits.size() > 3 || std::stoi(digits) > 255)
            return -1;
        if (part == 0)
            first = std::stoi(digits);
        start = end + 1;
    }
    return first;
}

std::string Trimmed(const std::string& text)
{
    const char* spaces = " \t\r\n";
    const std::size_t begin = text.find_first_not_of(spaces);
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(spaces) - begin + 1);
}

}  // namespace

bool IsLoopbackHost(const std::string& host)
{
    return host == "localhost" || host == "::1" || FirstOctet(host) == 127;
}

std::string HostOfHeader(const std::string& header)
{
    if (!header.empty() && header[0] == '[') {
        const std::size_t close = header.find(']');
        return close == std::string::npos ? header : header.substr(1, close - 1);
    }
    // Without a colon, find gives npos and substr returns the whole header.
    return header.substr(0, header.find(':'));
}

ServeAddress ParseServeAddress(const std::string& text)
{
    // The last colon is the one before the port, as an IPv6 host has colons of its own. "[::1]"
    // without a port splits into "[:" and "1]" and is refused below.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("\"" + text + "\" is not ADDR:PORT (for example 127.0.0.1:8080)");
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            throw std::invalid_argument("\"" + text + "\": an IPv6 address goes in brackets, [::1]:8080");
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        throw std::invalid_argument("\"" + text + "\": an IPv6 address goes in brackets, [::1]:8080");
    }
    if (!AllDigits(port) || port.size() > 5 || std::stoi(port) > 65535)
        throw std::invalid_argument("\"" + text + "\": the port must be a number from 0 to 65535");
    return {host, std::stoi(port), IsLoopbackHost(host)};
}

std::string ReadServeToken(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        throw std::runtime_error("cannot read the token file " + path);
    // Trimming also removes the carriage return that getline leaves on a line ending in CR LF.
    const std::string token = Trimmed(line);
    if (token.size() < kLeastTokenLength)
        throw std::runtime_error("the token in " + path + " is shorter than " + std::to_string(kLeastTokenLength) +
                                 " characters");
    return token;
}

bool BearerMatches(const std::string& header, const std::string& token)
{
    static const std::string kScheme = "Bearer ";
    const bool bearer = header.size() > kScheme.size() && header.compare(0, kScheme.size(), kScheme) == 0;
    // A header without the scheme is still hashed and compared, as empty text; the flag in the
    // return refuses it.
    const std::string presented = bearer ? header.substr(kScheme.size()) : std::string();
    Sha256 a;
    a.Update(presented.data(), presented.size());
    Sha256 b;
    b.Update(token.data(), token.size());
    const std::array<uint8_t, 32> left = a.Final();
    const std::array<uint8_t, 32> right = b.Final();
    unsigned difference = 0;
    // Differences are gathered with OR and no early exit, so the loop's length does not tell where
    // the digests part.
    for (std::size_t i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned>(left[i] ^ right[i]);
    return bearer && difference == 0;
}

}  // namespace KelmorToolSet
