#include "CentralTransport.h"

#include <algorithm>
#include <optional>

#include "CentralUrl.h"
#include "ClientCertificate.h"

namespace KelmorToolSet {

namespace {

constexpr const char* kOptOut = "--insecure-central (insecure_central = true in a station job)";

// How an address travels, as far as this program can tell before connecting.
struct Travel {
    bool tcp = false;          // some host is reached over TCP, or may be (a service file's)
    bool hostFromService = false;  // the hosts are a service file's, unknown here
    std::string sslmode;       // as libpq will use it; empty when a service file decides
    bool sslmodeDefault = false;  // libpq's own default: nobody chose it
    bool password = false;     // the address itself names a password
    bool Verified() const { return sslmode == "verify-full" || sslmode == "verify-ca"; }
};

// The address's value for `keyword`, else libpq's environment or default. A service file the
// address names fills in what it does not say, and this program does not read it: unknown.
std::optional<std::string> Setting(const PgOptions& options, const char* keyword, bool& unknown)
{
    if (std::optional<std::string> given = options.Value(keyword))
        return given;
    if (options.Value("service")) {
        unknown = true;
        return std::nullopt;
    }
    return LibpqDefault(keyword).value;
}

// A host reached over TCP: a name or a number. Empty is libpq's default (its socket folder
// here), "/..." a socket folder, "@..." an abstract socket.
bool IsTcpHost(const std::string& host)
{
    return !host.empty() && host[0] != '/' && host[0] != '@';
}

bool AnyTcp(const std::optional<std::string>& hosts, const std::optional<std::string>& hostaddrs)
{
    const auto listed = [](const std::optional<std::string>& list) {
        return list ? SplitPgList(*list) : std::vector<std::string>();
    };
    const std::vector<std::string> names = listed(hosts), numbers = listed(hostaddrs);
    return std::any_of(names.begin(), names.end(), IsTcpHost) ||
           std::any_of(numbers.begin(), numbers.end(), [](const std::string& number) { return !number.empty(); });
}

Travel TravelOf(const PgOptions& options)
{
    Travel travel;
    bool unknownHost = false, unknownMode = false;
    const std::optional<std::string> hosts = Setting(options, "host", unknownHost);
    const std::optional<std::string> hostaddrs = Setting(options, "hostaddr", unknownHost);
    travel.tcp = unknownHost || AnyTcp(hosts, hostaddrs);
    travel.hostFromService = unknownHost;
    const std::optional<std::string> sslmode = Setting(options, "sslmode", unknownMode);
    travel.sslmode = sslmode.value_or("");
    travel.sslmodeDefault = !unknownMode && !options.Value("sslmode") && !LibpqDefault("sslmode").said;
    const std::optional<std::string> password = options.Value("password");
    travel.password = password && !password->empty();
    return travel;
}

std::string ModeText(const Travel& travel)
{
    if (travel.sslmode.empty())
        return "sslmode from its service file";
    return "sslmode=" + travel.sslmode + (travel.sslmodeDefault ? ", libpq's default" : "");
}

// Weak: the address could hand its password or rows to whoever answers on the way.
bool Weak(const Travel& travel)
{
    return !travel.Verified() && (travel.tcp || (travel.password && travel.sslmode != "disable"));
}

bool ClientCertificateNamed(const PgOptions& options)
{
    for (const char* keyword : {"sslcert", "sslkey"}) {
        bool unknown = false;
        const std::optional<std::string> file = Setting(options, keyword, unknown);
        if (file && !file->empty())
            return true;
    }
    return DefaultClientCertificateExists();
}

}  // namespace

std::string CentralAddressRefusal(const CentralAddress& address)
{
    std::string why;
    const std::optional<PgOptions> options = PgOptions::Parse(address.url, why);
    if (!options)
        return NotAnAddressReason(address.url, "libpq: " + why);
    const Travel travel = TravelOf(*options);
    if (!Weak(travel) || address.insecureAllowed)
        return {};
    if (travel.tcp)
        return std::string("refused: it ") +
               (travel.hostFromService ? "may reach its server over TCP (its service file says)"
                                       : "reaches its server over TCP") +
               " without checking the server's certificate (" +
               ModeText(travel) +
               "), so whoever answers on the way could take the password and the rows; add "
               "sslmode=verify-full and sslrootcert=CA_FILE (or verify-ca), or allow it knowingly with " + kOptOut;
    return "refused: it names a password but no verified TLS (" + ModeText(travel) +
           "); say sslmode=disable for a local Unix socket or sslmode=verify-full for a server over the network, "
           "or allow it knowingly with " + std::string(kOptOut);
}

std::string InsecureCentralWarning(const CentralAddress& address)
{
    std::string why;
    const std::optional<PgOptions> options = PgOptions::Parse(address.url, why);
    if (!address.insecureAllowed || !options || !Weak(TravelOf(*options)))
        return {};
    const Travel travel = TravelOf(*options);
    const std::string text = "central database " + MaskPassword(address.url) +
                             ": not verified, allowed by --insecure-central or insecure_central: the server's "
                             "certificate is not checked (" + ModeText(travel) + ")";
    if (travel.sslmode == "disable" || !travel.tcp)
        return text + "; the password and the rows travel in the clear";
    if (!CentralTransportDefaults(*options).empty())
        return text + "; the login still asks the server to prove itself by channel binding (channel_binding=require)";
    return text + "; a server that is not the factory's could take the rows";
}

std::vector<std::pair<std::string, std::string>> CentralTransportDefaults(const PgOptions& options)
{
    if (options.Value("channel_binding") || options.Value("service") || LibpqDefault("channel_binding").said)
        return {};
    const Travel travel = TravelOf(options);
    if (!travel.tcp || travel.sslmode == "disable" || ClientCertificateNamed(options))
        return {};
    return {{"channel_binding", "require"}};
}

}  // namespace KelmorToolSet
