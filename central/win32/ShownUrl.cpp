// Addresses shown without a database client to read them (see CentralUrl.h). This build
// cannot connect, so it only ever shows what cannot hold a secret.
#include "central/CentralUrl.h"

namespace KelmorToolSet {

std::string MaskPassword(const std::string& url)
{
    return AddressWithoutSecrets(url);
}

}  // namespace KelmorToolSet
