// Addresses shown and checked without a database client to read them (see CentralUrl.h).
// This build cannot connect, so it only ever shows what cannot hold a secret.
#include "central/CentralUrl.h"

namespace KelmorToolSet {

std::string MaskPassword(const std::string& url)
{
    return AddressWithoutSecrets(url);
}

// Without a client no address is read, so none is refused: rows wait in the local store for a
// station that can send them.
std::string CentralAddressProblem(const std::string&)
{
    return {};
}

}  // namespace KelmorToolSet
