#pragma once
// How a central address travels, as libpq will connect with it (the address's own settings,
// else libpq's environment and defaults): whether it reaches its server over TCP, whether
// the server's certificate is checked, and what a connection asks of libpq beyond the
// address (CentralAddressRefusal and InsecureCentralWarning in CentralUrl.h are read from
// here). Any thread.
#include <string>
#include <utility>
#include <vector>

#include "PgOptions.h"

namespace KelmorToolSet {

// Settings a connection gives libpq before the address's own, which win over them:
// channel_binding=require where the login is by password over TLS (SCRAM, as PostgreSQL
// uses for passwords). A password login then goes only to a server that proves it holds the
// login's secret for this very TLS connection, and libpq never answers a request for the
// password itself, whatever sslmode lets through. Not asked when the address or libpq's
// environment says channel_binding itself, names a service file, or when the station logs
// in by a client certificate (named, or in libpq's default place): that login has no SCRAM.
std::vector<std::pair<std::string, std::string>> CentralTransportDefaults(const PgOptions& options);

}  // namespace KelmorToolSet
