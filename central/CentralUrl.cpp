#include "CentralUrl.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace KelmorToolSet {

namespace {

constexpr const char* kSchemes[] = {"postgresql://", "postgres://"};
constexpr const char* kNotAUri = "(a connection string)";

// Characters of a host name, a number address or a percent-encoded socket folder.
bool IsHostCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(".-_%", c) != nullptr;
}

// One HOST[:PORT] item: a name or a bracketed address, and the port only when it is a number.
std::string HostItem(const std::string& item)
{
    std::size_t end = 0;
    if (!item.empty() && item[0] == '[') {
        end = item.find(']');
        if (end == std::string::npos)
            return {};
        for (std::size_t i = 1; i < end; ++i)
            if (!IsHostCharacter(item[i]) && item[i] != ':')
                return {};
        ++end;
    } else {
        while (end < item.size() && IsHostCharacter(item[end]))
            ++end;
    }
    std::string shown = item.substr(0, end);
    const std::string port = end < item.size() && item[end] == ':' ? item.substr(end + 1) : std::string();
    if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos)
        shown += ":" + port;
    return shown;
}

// The scheme of an address written as scheme://..., when it is only letters, digits and
// "+-." (nothing that could be a secret); empty otherwise.
std::string SchemeShown(const std::string& address)
{
    const std::size_t end = address.find("://");
    if (end == std::string::npos || end == 0 || end > 16 || !std::isalpha(static_cast<unsigned char>(address[0])))
        return {};
    for (std::size_t i = 0; i < end; ++i)
        if (!std::isalnum(static_cast<unsigned char>(address[i])) && std::strchr("+-.", address[i]) == nullptr)
            return {};
    return address.substr(0, end + 3);
}

}  // namespace

std::string NotAnAddressReason(const std::string& address, const std::string& why)
{
    const std::string forms =
        "give postgresql://USER@HOST/DB (or postgres://...) or key=value pairs such as 'host=HOST dbname=DB user=USER'";
    const std::string scheme = SchemeShown(address);
    if (!scheme.empty())
        return "an address starting " + scheme + " is not a PostgreSQL database; " + forms;
    return "not a PostgreSQL database address (" + why + "); " + forms;
}

std::string AddressWithoutSecrets(const std::string& url)
{
    std::string scheme;
    for (const char* candidate : kSchemes)
        if (url.compare(0, std::strlen(candidate), candidate) == 0)
            scheme = candidate;
    if (scheme.empty())
        return kNotAUri;
    // Everything up to the last '@' may be user information, whatever libpq would make of it.
    const std::size_t at = url.rfind('@');
    const std::string rest = url.substr(at == std::string::npos || at < scheme.size() ? scheme.size() : at + 1);
    const std::size_t authorityEnd = rest.find_first_of("/?&=#");
    std::string hosts;
    const std::string authority = rest.substr(0, authorityEnd);
    for (std::size_t start = 0; start <= authority.size();) {
        const std::size_t comma = std::min(authority.find(',', start), authority.size());
        const std::string item = HostItem(authority.substr(start, comma - start));
        hosts += (start == 0 ? "" : ",") + item;
        start = comma + 1;
    }
    std::string shown = scheme + hosts;
    if (authorityEnd != std::string::npos && rest[authorityEnd] == '/') {
        const std::string path = rest.substr(authorityEnd + 1);
        std::string database = path.substr(0, path.find_first_of("/?&=#@:"));
        shown += "/" + database;
    }
    return shown;
}

std::string CentralUrlOrEnvironment(const std::string& chosen)
{
    if (!chosen.empty())
        return chosen;
    const char* value = std::getenv(kCentralEnvironment);
    return value ? value : "";
}

}  // namespace KelmorToolSet
