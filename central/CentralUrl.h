#pragma once
// The central database's address as the operator gives it: a libpq connection URI
// (postgresql://USER@HOST/DB, postgres://..., with ?host=/socket/folder and other
// parameters) or a key=value connection string. Only libpq reads it; here it is only shown.
#include <string>

namespace KelmorToolSet {

// The environment variable that names the central database for every program.
constexpr const char* kCentralEnvironment = "UPGRADETOOL_CENTRAL";

// `url` with any password replaced by "***": the user-info password of a URI, a
// password= parameter of a URI or of a key=value string. Everything else is kept.
std::string MaskPassword(const std::string& url);
// `chosen` when not empty, else UPGRADETOOL_CENTRAL (empty when unset): a front end's
// --central beats the environment. Reads the environment on every call.
std::string CentralUrlOrEnvironment(const std::string& chosen);

}  // namespace KelmorToolSet
