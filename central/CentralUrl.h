#pragma once
// The central database's address as the operator gives it: a libpq connection URI
// (postgresql://USER@HOST/DB, postgres://..., with ?host=/socket/folder and other
// parameters) or a key=value connection string. Only libpq reads it; here it is only shown.
#include <string>
#include <utility>

namespace KelmorToolSet {

// The environment variable that names the central database for every program.
constexpr const char* kCentralEnvironment = "UPGRADETOOL_CENTRAL";

// A central database's address and whether its operator allowed it without a verified TLS
// connection (--insecure-central, or insecure_central = true in a station job). Made from a
// bare URL, it is not allowed so.
struct CentralAddress {
    CentralAddress(std::string address = {}, bool insecure = false)
        : url(std::move(address)), insecureAllowed(insecure)
    {
    }
    std::string url;
    bool insecureAllowed;
};

// Why a program may not use `address`, for a person and holding nothing of a secret; empty
// when it may. Every program asks this before it connects (PgConnection asks it again):
// an address libpq cannot read, and one whose password or rows could reach whoever answers
// on the way, are refused. An address that reaches its server over TCP, or names a password,
// must say sslmode=verify-full or verify-ca (libpq then checks the server's certificate),
// or the operator allows it knowingly; a password over a local Unix socket may say
// sslmode=disable instead. CentralTransport.cpp.
std::string CentralAddressRefusal(const CentralAddress& address);
// What a program says on every start with an address allowed only by its operator's choice
// (a weak one with insecureAllowed): what a man in the middle could do. Empty otherwise.
std::string InsecureCentralWarning(const CentralAddress& address);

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
