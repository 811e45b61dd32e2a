// TCP connections on Winsock. Sockets are non-blocking underneath so that every wait goes
// through select() with a bound. Error numbers are Winsock's (WSAECONNREFUSED, …). Names are
// looked up, and addresses tried in turn, by the shared HostResolver.
#include "engine/TcpConnection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "engine/HostResolver.h"

namespace KelmorToolSet {
namespace TcpConnection {

namespace {

// A Handle carries the socket value itself, as ConnectTo cast it, so there is no table to look up
// here.
SOCKET Native(Handle handle)
{
    return static_cast<SOCKET>(handle);
}

// Winsock must be started once per process before any other call; it stays up until exit.
bool StartWinsock()
{
    // The function-local static runs WSAStartup on the first call and makes threads that arrive
    // meanwhile wait for it. A failed start is remembered too, so later calls return false without
    // trying again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The time left in the form select() takes: 2,500,000 microseconds become 2 s and 500,000 us. A
// deadline already passed gives zero, which makes select() poll instead of wait.
timeval TimeUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    timeval value{};
    if (left > 0) {
        value.tv_sec = static_cast<long>(left / 1000000);
        value.tv_usec = static_cast<long>(left % 1000000);
    }
    return value;
}

enum class Wait { Read, Write };

// False at the deadline. Errors count as ready: the next call on the socket reports them
// (a failed connect shows in the exception set).
bool WaitFor(SOCKET socket, Wait what, Clock::time_point deadline)
{
    if (Clock::now() >= deadline)
        return false;
    // select() overwrites the sets it is given, so they are built anew for each call. The socket
    // is in the exception set whichever way is awaited, because Winsock reports a failed connect
    // there and not as writable.
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval left = TimeUntil(deadline);
    // Winsock ignores the first argument. The result is 0 on time-out, positive when the socket is
    // ready and SOCKET_ERROR on failure, so comparing with 0 lets failures through to the caller's
    // next call.
    const int count = select(0, what == Wait::Read ? &ready : nullptr, what == Wait::Write ? &ready : nullptr,
                             &failed, &left);
    return count != 0;
}

// With TCP_NODELAY small writes go out at once instead of being held back and joined; keep-alive
// probes an idle connection so that a vanished peer shows in the end.
void TuneSocket(SOCKET socket)
{
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
}

// Unresolved has no case here: Connect sets it itself when the lookup yields no address.
ConnectFailure FailureOf(int error)
{
    switch (error) {
    case WSAECONNREFUSED: return ConnectFailure::Refused;
    case WSAETIMEDOUT: return ConnectFailure::TimedOut;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return ConnectFailure::Unreachable;
    default: return ConnectFailure::Other;
    }
}

// One address; the socket, or kNoHandle with the error number.
Handle ConnectTo(const HostAddress& address, Clock::time_point deadline, int& error)
{
    const SOCKET socket = ::socket(address.family, address.socketType, address.protocol);
    if (socket == INVALID_SOCKET) {
        error = WSAGetLastError();
        return kNoHandle;
    }
    // Must come before connect(), which would otherwise block for as long as the system likes,
    // whatever the deadline.
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    const auto* socketAddress = reinterpret_cast<const sockaddr*>(address.bytes.data());
    // A non-blocking connect normally answers WSAEWOULDBLOCK, meaning it is under way; another
    // error ends this address at once.
    if (connect(socket, socketAddress, static_cast<int>(address.bytes.size())) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        error = WSAGetLastError();
        closesocket(socket);
        return kNoHandle;
    }
    int size = sizeof error;
    // getsockopt writes the connect's outcome straight into error, where 0 means connected, so the
    // single test below covers a time-out, a failed query and a refused connect.
    error = 0;
    if (!WaitFor(socket, Wait::Write, deadline))
        error = WSAETIMEDOUT;
    else if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = WSAGetLastError();
    if (error != 0) {
        closesocket(socket);
        return kNoHandle;
    }
    TuneSocket(socket);
    return static_cast<Handle>(socket);
}

}  // namespace

Handle Connect(const std::string& host, const std::string& service, Clock::time_point deadline,
               ConnectFailure& failure, int& error)
{
    if (!StartWinsock()) {
        failure = ConnectFailure::Other;
        error = WSASYSNOTREADY;
        return kNoHandle;
    }
    const HostAddresses found = ResolveHost(host, service, deadline);
    if (!found.finished) {
        failure = ConnectFailure::TimedOut;
        error = WSAETIMEDOUT;
        return kNoHandle;
    }
    if (found.addresses.empty()) {
        failure = ConnectFailure::Unresolved;
        error = found.error;
        return kNoHandle;
    }
    // The starting value, which stands as a time-out if no attempt stores another number.
    error = WSAETIMEDOUT;
    const Handle handle = ConnectToFirst(
        found.addresses, deadline, [deadline](const HostAddress& address, int& why) { return ConnectTo(address, deadline, why); },
        kNoHandle, error);
    // FailureOf reads error, so this comes before the clearing below, which wipes a number that an
    // earlier address may have left.
    failure = handle == kNoHandle ? FailureOf(error) : ConnectFailure::None;
    if (handle != kNoHandle)
        error = 0;
    return handle;
}

// Tries recv() first and waits only when nothing is there, so bytes already queued are returned
// even after the deadline. Done means at least one byte, not a full buffer. Closed with error 0 is
// an orderly end by the peer, with another number a failure; on TimedOut error is left as it was.
Transfer Receive(Handle handle, void* buffer, std::size_t capacity, Clock::time_point deadline,
                 std::size_t& received, int& error)
{
    const SOCKET socket = Native(handle);
    received = 0;
    const int room = capacity > 65536 ? 65536 : static_cast<int>(capacity);
    for (;;) {
        const int got = recv(socket, static_cast<char*>(buffer), room, 0);
        if (got > 0) {
            received = static_cast<std::size_t>(got);
            return Transfer::Done;
        }
        if (got == 0) {
            error = 0;
            return Transfer::Closed;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            error = WSAGetLastError();
            return Transfer::Closed;
        }
        if (!WaitFor(socket, Wait::Read, deadline))
            return Transfer::TimedOut;
    }
}

// Done means Winsock took all the bytes, not that the peer has them. On TimedOut or Closed a part
// may already have gone out, and how much is not reported.
Transfer Send(Handle handle, const void* bytes, std::size_t count, Clock::time_point deadline, int& error)
{
    const SOCKET socket = Native(handle);
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const int piece = count > 65536 ? 65536 : static_cast<int>(count);
        const int sent = send(socket, next, piece, 0);
        if (sent > 0) {
            next += sent;
            count -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            error = WSAGetLastError();
            return Transfer::Closed;
        }
        if (!WaitFor(socket, Wait::Write, deadline))
            return Transfer::TimedOut;
    }
    return Transfer::Done;
}

Transfer SendNow(Handle handle, const void* bytes, std::size_t count, std::size_t& sent, int& error)
{
    const SOCKET socket = Native(handle);
    const auto* next = static_cast<const char*>(bytes);
    sent = 0;
    while (sent < count) {
        const std::size_t left = count - sent;
        const int piece = left > 65536 ? 65536 : static_cast<int>(left);
        const int went = send(socket, next + sent, piece, 0);
        if (went > 0) {
            sent += static_cast<std::size_t>(went);
            continue;
        }
        if (went < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            error = WSAGetLastError();
            return Transfer::Closed;
        }
        // The send buffer is full, which still counts as Done, so the caller must compare sent
        // with count: given 1000 bytes and room for 600, it gets Done with sent at 600.
        break;
    }
    return Transfer::Done;
}

void Close(Handle handle)
{
    closesocket(Native(handle));
}

}  // namespace TcpConnection
}  // namespace KelmorToolSet
