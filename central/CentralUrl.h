#pragma once
// The central database's address as the operator gives it: a libpq connection URI
// (postgresql://USER@HOST/DB, postgres://..., with ?host=/socket/folder and other
// parameters) or a key=value connection string. Only libpq reads it; here it is only shown.
#include <string>

namespace KelmorToolSet {

// The environment variable that names the central database for every program.
constexpr const char* kCentralEnvironment = "UPGRADETOOL_CENTRAL";

// `url` as it may be shown, in error texts, the store's record of where it forwards and the
// status: libpq's own reading of it rebuilt with every password as "***" (unchanged when it
// holds none); what libpq cannot read as AddressWithoutSecrets shows it (PgShownUrl.cpp).
std::string MaskPassword(const std::string& url);
// What can be shown of an address without reading it as libpq does: of a URI its scheme, its
// hosts with numeric ports and its database, everything that could be user information or a
// parameter left out; of anything else only that it is a connection string.
std::string AddressWithoutSecrets(const std::string& url);
// Why `address` is not a database address a program can connect with, for a person and
// holding nothing of the text (it may carry a password); empty when it is one. libpq's own
// reading decides (postgresql:// and postgres:// URIs, key=value connection strings).
// PgShownUrl.cpp.
std::string CentralAddressProblem(const std::string& address);
// The sentence for an address libpq cannot read, `why` being libpq's words: what the address
// looks like (an http:// address, say) and the forms that are taken.
std::string NotAnAddressReason(const std::string& address, const std::string& why);
// `chosen` when not empty, else UPGRADETOOL_CENTRAL (empty when unset): a front end's
// --central beats the environment. Reads the environment on every call.
std::string CentralUrlOrEnvironment(const std::string& chosen);

}  // namespace KelmorToolSet
