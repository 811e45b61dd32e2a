#pragma once
// Where the line is served and who may read it: "ADDR:PORT" as an operator writes it, whether
// an address (or a request's Host) names this machine's loopback, and the token a station asks
// of every reader when it serves beyond loopback. Plain text in, plain values out; any thread.
#include <string>

namespace KelmorToolSet {

struct ServeAddress {
    std::string host;  // as given, without brackets: "127.0.0.1", "localhost", "::1", "0.0.0.0"
    int port = 0;      // 0: any free port
    bool loopback = false;
};

// "127.0.0.1:8080", "localhost:8080", "[::1]:8080", "0.0.0.0:8080". Throws
// std::invalid_argument saying what is wrong.
ServeAddress ParseServeAddress(const std::string& text);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);
// The host of a Host header ("localhost:8080", "[::1]:8080"), without its port.
std::string HostOfHeader(const std::string& header);

// The token in a file: its first line, without the line's end or spaces around it. Throws
// std::runtime_error when the file cannot be read or the token is shorter than kLeastTokenLength
// (the words never include the token).
std::string ReadServeToken(const std::string& path);
constexpr std::size_t kLeastTokenLength = 16;
// Whether an "Authorization" header carries `token` as a bearer token. Takes the same time
// whatever part of it matches: both sides are hashed and the digests compared in full.
bool BearerMatches(const std::string& header, const std::string& token);

}  // namespace KelmorToolSet
