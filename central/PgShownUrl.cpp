// Addresses shown and checked as libpq reads them (see CentralUrl.h).
#include "CentralUrl.h"
#include "PgOptions.h"

namespace KelmorToolSet {

std::string MaskPassword(const std::string& url)
{
    std::string why;
    const std::optional<PgOptions> options = PgOptions::Parse(url, why);
    if (!options)
        return AddressWithoutSecrets(url);
    // A URI with an '@' before its parameters where libpq found no user is not what its
    // writer meant (a password with an unencoded '/', say): libpq's reading would show a piece
    // of it as a host.
    const std::size_t at = url.find('@');
    if (options->IsUri() && at != std::string::npos && at < url.find('?') && !options->Value("user") &&
        !options->HasSecrets())
        return AddressWithoutSecrets(url);
    return options->HasSecrets() ? options->Masked() : url;
}

std::string CentralAddressProblem(const std::string& address)
{
    std::string why;
    if (PgOptions::Parse(address, why))
        return {};
    return NotAnAddressReason(address, "libpq: " + why);
}

}  // namespace KelmorToolSet
