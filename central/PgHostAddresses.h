#pragma once
// The host names of a connection looked up before libpq sees them, within the connection's
// deadline: libpq looks names up inside PQconnectStartParams and PQconnectPoll, outside any
// deadline (a name server that never answers holds it ten seconds and more). libpq is then
// given the numbers as hostaddr and keeps each name as host, so that TLS's verify-full and the
// password file still see the name; a name with several addresses becomes as many hosts, tried
// in turn as libpq tries a name's addresses. Socket folders need no lookup, and a connection
// that names its addresses (hostaddr) or a service file is left to libpq.
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PgOptions.h"

namespace KelmorToolSet {

struct PgHostParams {
    // host, hostaddr and, with a port per host, port: to pass after the URL. None when libpq
    // needs no lookup.
    std::vector<std::pair<std::string, std::string>> params;
    std::string failure;  // why no host can be reached ("cannot resolve db.factory"); empty when fine
};

// Looks up the hosts of `options` (libpq's environment defaults where it names none), waiting
// until `deadline` at the most, less when `giveUp` says so (asked a few times a second).
PgHostParams ResolvePgHosts(const PgOptions& options, std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& giveUp);

}  // namespace KelmorToolSet
