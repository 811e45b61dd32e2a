#pragma once
// Host names looked up with a deadline, and connections tried address after address. The
// system's lookup has no bound of its own (a name server that never answers holds it for many
// seconds), so each lookup runs on a thread of its own that the caller stops waiting for when
// it must; the thread owns its share of the state and ends when the system's call returns.
// Shared by network serial ports (TcpConnection) and the central database's client, which
// hands libpq the numbers so that libpq looks nothing up itself. The lookup and the numeric
// form are the platform's (posix/HostLookup.cpp, win32/HostLookup.cpp); nothing here prints.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KelmorToolSet {

// One address of a host, ready for socket() and connect().
struct HostAddress {
    int family = 0;
    int socketType = 0;
    int protocol = 0;
    std::vector<unsigned char> bytes;  // the socket address (sockaddr_in, sockaddr_in6)
};

struct HostAddresses {
    bool finished = false;              // false while the lookup runs (the deadline came first)
    std::vector<HostAddress> addresses; // empty when the name does not resolve
    int error = 0;                      // then why: the platform's error number
};

// One lookup of `host` for TCP to the numeric `service`, started at once. Used by one thread.
class HostLookup {
public:
    using Clock = std::chrono::steady_clock;

    HostLookup(const std::string& host, const std::string& service);
    // Waits until the lookup has ended or `until` comes; true when it has ended.
    bool WaitUntil(Clock::time_point until);
    // What is known now.
    HostAddresses Result() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Looks `host` up and waits at most until `deadline`.
HostAddresses ResolveHost(const std::string& host, const std::string& service, HostLookup::Clock::time_point deadline);

// Tries `connectOne` on each address in turn until one gives a handle other than `none`,
// the deadline passes or none is left. `error` keeps the last failure's error number.
std::intptr_t ConnectToFirst(const std::vector<HostAddress>& addresses, HostLookup::Clock::time_point deadline,
                             const std::function<std::intptr_t(const HostAddress&, int& error)>& connectOne,
                             std::intptr_t none, int& error);

// The platform's part (posix/HostLookup.cpp, win32/HostLookup.cpp).
// The system's lookup, blocking: every TCP address of `host`, or false with an error number.
bool LookUpHostNow(const std::string& host, const std::string& service, std::vector<HostAddress>& addresses,
                   int& error);
// The address as numbers ("192.0.2.7", "2001:db8::1"); empty when it cannot be written.
std::string NumericHost(const HostAddress& address);
// Whether `host` is an address in numbers already, which no name server is asked about.
bool IsNumericHost(const std::string& host);

}  // namespace KelmorToolSet
