/*
 * Runs a host lookup on its own thread so that the caller can stop waiting at a deadline, and
 * tries the addresses found one after another.
 */
#include "HostResolver.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace KelmorToolSet {

// Shared by the caller and the lookup's thread, which may outlive the caller.
struct HostLookup::State {
    std::mutex mutex;
    std::condition_variable done;
    HostAddresses result;
};

HostLookup::HostLookup(const std::string& host, const std::string& service) : state_(std::make_shared<State>())
{
    // The thread is detached, so it holds copies of the names and a share of the state, and never
    // touches the HostLookup itself.
    std::thread([state = state_, host, service] {
        HostAddresses found;
        if (!LookUpHostNow(host, service, found.addresses, found.error))
            found.addresses.clear();
        found.finished = true;
        // The lookup ran without the lock; only handing over its result needs it.
        std::lock_guard<std::mutex> hold(state->mutex);
        state->result = std::move(found);
        state->done.notify_all();
    }).detach();
}

bool HostLookup::WaitUntil(Clock::time_point until)
{
    std::unique_lock<std::mutex> hold(state_->mutex);
    // Testing the flag covers a result that came before the wait as well as spurious wake-ups;
    // false means the deadline passed first.
    return state_->done.wait_until(hold, until, [this] { return state_->result.finished; });
}

HostAddresses HostLookup::Result() const
{
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->result;
}

HostAddresses ResolveHost(const std::string& host, const std::string& service, HostLookup::Clock::time_point deadline)
{
    HostLookup lookup(host, service);
    lookup.WaitUntil(deadline);
    return lookup.Result();
}

// The first address is tried even when the deadline has passed. After a failure, error holds what
// the last attempt left there; an empty list leaves it untouched.
std::intptr_t ConnectToFirst(const std::vector<HostAddress>& addresses, HostLookup::Clock::time_point deadline,
                             const std::function<std::intptr_t(const HostAddress&, int& error)>& connectOne,
                             std::intptr_t none, int& error)
{
    for (const HostAddress& address : addresses) {
        const std::intptr_t handle = connectOne(address, error);
        if (handle != none)
            return handle;
        // An address that took until the deadline leaves no time for the next.
        if (HostLookup::Clock::now() >= deadline)
            break;
    }
    return none;
}

}  // namespace KelmorToolSet
