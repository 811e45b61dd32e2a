#pragma once
// The few operating-system calls a network serial port needs. NetworkPort is written against
// these; each platform supplies them in a file of its own (posix/TcpConnection.cpp), chosen
// by the build. Every call returns by its deadline.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace KelmorToolSet {
namespace TcpConnection {

using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;
using Clock = std::chrono::steady_clock;

enum class ConnectFailure {
    None,
    Unresolved,   // the host name does not resolve
    Refused,      // the host answered: nobody listens on that port
    Unreachable,  // no route to the host or its network
    TimedOut,     // no answer before the deadline
    Other,        // anything else; the error number says what
};

// Resolves `host`, connects to its first address that accepts before `deadline`, and turns
// off the delaying of small writes. kNoHandle on failure, with the kind and an error number.
Handle Connect(const std::string& host, const std::string& service, Clock::time_point deadline,
               ConnectFailure& failure, int& error);

enum class Transfer {
    Done,      // bytes moved (Receive: at least one)
    TimedOut,  // the deadline came first
    Closed,    // the peer ended the connection or it failed; `error` holds why (0: an orderly end)
};

// Waits until bytes arrive or the deadline passes, then places up to `capacity` of them.
Transfer Receive(Handle handle, void* buffer, std::size_t capacity, Clock::time_point deadline,
                 std::size_t& received, int& error);
// Sends all of `bytes` before the deadline.
Transfer Send(Handle handle, const void* bytes, std::size_t count, Clock::time_point deadline, int& error);
// Sends what the connection takes at once, without waiting; `sent` says how much (0 when its
// buffer is full). Done or Closed.
Transfer SendNow(Handle handle, const void* bytes, std::size_t count, std::size_t& sent, int& error);
void Close(Handle handle);

}  // namespace TcpConnection
}  // namespace KelmorToolSet
