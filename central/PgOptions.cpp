#include "PgOptions.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>

namespace KelmorToolSet {

namespace {

constexpr const char* kMask = "***";
// The only prefixes libpq takes a URI by.
constexpr const char* kSchemes[] = {"postgresql://", "postgres://"};

std::string SchemeOf(const std::string& text)
{
    for (const char* scheme : kSchemes)
        if (text.compare(0, std::strlen(scheme), scheme) == 0)
            return scheme;
    return {};
}

// libpq's parse errors quote what they found wrong, secrets included: keep the words up to
// the first quote, or the quoted marks of its syntax ("=", "]", ...), nothing of the text.
std::string WhyWithoutText(const char* error)
{
    std::string message = error ? error : "";
    std::string kept;
    for (std::size_t at = 0; at < message.size(); ++at) {
        if (message[at] != '"') {
            kept += message[at];
            continue;
        }
        const std::size_t end = message.find('"', at + 1);
        const std::string quoted = end == std::string::npos ? std::string() : message.substr(at + 1, end - at - 1);
        if (quoted.size() != 1 || std::strchr("=]:/", quoted[0]) == nullptr) {
            kept += "...";
            break;
        }
        kept += '"' + quoted + '"';
        at = end;
    }
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' ' || kept.back() == ':'))
        kept.pop_back();
    return kept.empty() ? "libpq cannot read it" : kept;
}

// Percent-encoding for a part of a URI: letters, digits, "-._~" and `keep` stay as they are.
std::string Encoded(const std::string& text, const char* keep)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-._~", c) || (c != '\0' && std::strchr(keep, c)))
            encoded += static_cast<char>(c);
        else
            encoded += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return encoded;
}

bool IsSocketFolder(const std::string& host)
{
    return !host.empty() && (host[0] == '/' || host[0] == '@');
}

// A value of key=value pairs, quoted when libpq would otherwise read it differently.
std::string PairValue(const std::string& value)
{
    if (!value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos)
        return value;
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace

PgDefault LibpqDefault(const char* keyword)
{
    PgDefault found;
    PQconninfoOption* defaults = PQconndefaults();
    for (const PQconninfoOption* option = defaults; option && option->keyword; ++option) {
        if (std::strcmp(option->keyword, keyword) != 0 || !option->val)
            continue;
        found.value = option->val;
        const bool fromEnvironment = option->envvar && std::getenv(option->envvar);
        found.said = fromEnvironment || !option->compiled || std::strcmp(option->val, option->compiled) != 0;
    }
    PQconninfoFree(defaults);
    return found;
}

std::vector<std::string> SplitPgList(const std::string& list)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
        items.push_back(list.substr(start, comma - start));
    items.push_back(list.substr(start));
    return items;
}


std::optional<PgOptions> PgOptions::Parse(const std::string& text, std::string& why)
{
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(text.c_str(), &error);
    if (!parsed) {
        why = WhyWithoutText(error);
        PQfreemem(error);
        return std::nullopt;
    }
    PgOptions options;
    options.scheme_ = SchemeOf(text);
    for (const PQconninfoOption* option = parsed; option->keyword; ++option)
        if (option->val)
            options.options_.push_back(
                {option->keyword, option->val, option->dispchar && std::strchr(option->dispchar, '*') != nullptr});
    PQconninfoFree(parsed);
    return options;
}

const PgOptions::Option* PgOptions::Find(const std::string& keyword) const
{
    for (const Option& option : options_)
        if (option.keyword == keyword)
            return &option;
    return nullptr;
}

std::optional<std::string> PgOptions::Value(const std::string& keyword) const
{
    const Option* option = Find(keyword);
    return option ? std::optional<std::string>(option->value) : std::nullopt;
}

std::vector<std::string> PgOptions::Secrets() const
{
    std::vector<std::string> secrets;
    for (const Option& option : options_)
        if (option.secret && !option.value.empty())
            secrets.push_back(option.value);
    return secrets;
}

bool PgOptions::HasSecrets() const
{
    for (const Option& option : options_)
        if (option.secret)
            return true;
    return false;
}

std::string PgOptions::Masked() const
{
    return IsUri() ? MaskedUri() : MaskedPairs();
}

std::string PgOptions::MaskedPairs() const
{
    std::string text;
    for (const Option& option : options_)
        text += (text.empty() ? "" : " ") + option.keyword + "=" + (option.secret ? kMask : PairValue(option.value));
    return text;
}

// postgresql://USER:***@HOST:PORT,.../DBNAME?KEYWORD=VALUE&... Hosts go between "@" and "/"
// unless one is a socket folder; ports go beside them when there is one per host. Whatever
// does not fit there goes to the query, in libpq's order.
std::string PgOptions::MaskedUri() const
{
    const Option* user = Find("user");
    const Option* password = Find("password");
    const Option* host = Find("host");
    const Option* port = Find("port");
    const Option* dbname = Find("dbname");
    std::vector<std::string> hosts = host ? SplitPgList(host->value) : std::vector<std::string>();
    std::vector<std::string> ports = port ? SplitPgList(port->value) : std::vector<std::string>();
    bool hostsInAuthority = host != nullptr;
    for (const std::string& item : hosts)
        hostsInAuthority = hostsInAuthority && !IsSocketFolder(item);
    const bool portsInAuthority = hostsInAuthority && port && ports.size() == hosts.size();

    std::string uri = scheme_;
    if (user || password)
        uri += (user ? Encoded(user->value, "") : "") + (password ? std::string(":") + kMask : "") + "@";
    if (hostsInAuthority)
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            const bool ipv6 = hosts[i].find(':') != std::string::npos;
            uri += (i ? "," : "") + (ipv6 ? "[" + Encoded(hosts[i], ":") + "]" : Encoded(hosts[i], ""));
            if (portsInAuthority && !ports[i].empty())
                uri += ":" + Encoded(ports[i], "");
        }
    std::string query;
    for (const Option& option : options_) {
        const bool placed = &option == user || &option == password || &option == dbname ||
                            (&option == host && hostsInAuthority) || (&option == port && portsInAuthority);
        if (!placed)
            query += (query.empty() ? "?" : "&") + Encoded(option.keyword, "") + "=" +
                     (option.secret ? kMask : Encoded(option.value, "/:,"));
    }
    if (dbname || !query.empty())
        uri += "/" + (dbname ? Encoded(dbname->value, "") : "");
    return uri + query;
}

}  // namespace KelmorToolSet
