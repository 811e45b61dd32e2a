#include "PgHostAddresses.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/HostResolver.h"

namespace KelmorToolSet {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait asks whether to give up.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
// The port plays no part in a host's addresses.
constexpr const char* kAnyPort = "5432";

std::optional<std::string> Effective(const PgOptions& options, const char* keyword)
{
    const std::optional<std::string> given = options.Value(keyword);
    return given ? given : LibpqDefault(keyword).value;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i)
        list += (i ? "," : "") + items[i];
    return list;
}

// An empty host is libpq's default socket folder; "/..." a folder, "@..." an abstract socket.
bool IsSocket(const std::string& host)
{
    return host.empty() || host[0] == '/' || host[0] == '@';
}

// An address in numbers is its own hostaddr.
bool NeedsLookup(const std::string& host)
{
    return !IsSocket(host) && !IsNumericHost(host);
}

// Waits for every lookup; a failure text when the deadline or giving up came first.
std::string WaitForAll(std::vector<std::unique_ptr<HostLookup>>& lookups, const std::vector<std::string>& hosts,
                       Clock::time_point deadline, const std::function<bool()>& giveUp)
{
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        if (!lookups[i])
            continue;
        while (!lookups[i]->WaitUntil(std::min(deadline, Clock::now() + kWaitSlice))) {
            if (giveUp && giveUp())
                return "gave up waiting to look up " + hosts[i];
            if (Clock::now() >= deadline)
                return "no answer in time (looking up " + hosts[i] + ")";
        }
    }
    return {};
}

// The host, hostaddr and port lists libpq is given: every name once per address it has,
// paired with that address and its port; sockets and numbers as they are. `unresolved`: the
// first name without an address, which is passed over as libpq passes over a host it cannot
// reach.
struct PairedHosts {
    std::vector<std::string> names, numbers, ports;
    std::string unresolved;

    void Add(const std::string& name, const std::string& number, const std::string& port)
    {
        names.push_back(name);
        numbers.push_back(number);
        ports.push_back(port);
    }
};

PairedHosts Paired(const std::vector<std::string>& hosts, const std::vector<std::string>& ports,
                   const std::vector<std::unique_ptr<HostLookup>>& lookups)
{
    PairedHosts paired;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::string& port = ports.size() > 1 ? ports[i] : std::string();
        if (!lookups[i]) {
            paired.Add(hosts[i], IsSocket(hosts[i]) ? std::string() : hosts[i], port);
            continue;
        }
        const HostAddresses found = lookups[i]->Result();
        for (const HostAddress& address : found.addresses)
            paired.Add(hosts[i], NumericHost(address), port);
        if (found.addresses.empty() && paired.unresolved.empty())
            paired.unresolved = hosts[i];
    }
    return paired;
}

}  // namespace

PgHostParams ResolvePgHosts(const PgOptions& options, Clock::time_point deadline, const std::function<bool()>& giveUp)
{
    PgHostParams result;
    const std::optional<std::string> host = Effective(options, "host");
    const std::optional<std::string> hostaddr = Effective(options, "hostaddr");
    if (options.Value("service") || (hostaddr && !hostaddr->empty()) || !host || host->empty())
        return result;
    const std::vector<std::string> hosts = SplitPgList(*host);
    const std::optional<std::string> port = Effective(options, "port");
    const std::vector<std::string> ports = port ? SplitPgList(*port) : std::vector<std::string>();
    // Ports that do not pair with the hosts: libpq says so itself, before it looks anything up.
    if (ports.size() > 1 && ports.size() != hosts.size())
        return result;
    if (std::none_of(hosts.begin(), hosts.end(), NeedsLookup))
        return result;

    // All at once: the slowest name server sets the wait, not the sum of them.
    std::vector<std::unique_ptr<HostLookup>> lookups(hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i)
        if (NeedsLookup(hosts[i]))
            lookups[i] = std::make_unique<HostLookup>(hosts[i], kAnyPort);
    result.failure = WaitForAll(lookups, hosts, deadline, giveUp);
    if (!result.failure.empty())
        return result;
    const PairedHosts paired = Paired(hosts, ports, lookups);
    if (paired.names.empty()) {
        result.failure = "cannot resolve " + paired.unresolved;
        return result;
    }
    result.params = {{"host", Joined(paired.names)}, {"hostaddr", Joined(paired.numbers)}};
    if (ports.size() > 1)
        result.params.emplace_back("port", Joined(paired.ports));
    return result;
}

}  // namespace KelmorToolSet
