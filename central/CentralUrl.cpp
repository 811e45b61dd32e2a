#include "CentralUrl.h"

#include <cstdlib>

namespace KelmorToolSet {

namespace {

constexpr const char* kMask = "***";

bool IsUri(const std::string& text)
{
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// USER:PASSWORD@ between "://" and the first '/', '?' or the end; the last '@' ends it, as
// libpq reads it.
void MaskUserInfo(std::string& uri)
{
    const std::size_t start = uri.find("://") + 3;
    const std::size_t end = uri.find_first_of("/?", start);
    const std::size_t at = uri.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start)
        return;
    const std::size_t colon = uri.find(':', start);
    if (colon == std::string::npos || colon > at)
        return;
    uri.replace(colon + 1, at - colon - 1, kMask);
}

// password=VALUE in a URI's query: the value runs to the next '&'.
void MaskQueryPassword(std::string& uri)
{
    const std::size_t query = uri.find('?');
    if (query == std::string::npos)
        return;
    for (std::size_t at = query; (at = uri.find("password=", at)) != std::string::npos;) {
        const char before = uri[at - 1];
        at += 9;
        if (before != '?' && before != '&')
            continue;
        const std::size_t end = uri.find('&', at);
        uri.replace(at, (end == std::string::npos ? uri.size() : end) - at, kMask);
    }
}

// password = VALUE in a key=value string; VALUE may be quoted with '...' and escapes.
void MaskKeywordPassword(std::string& text)
{
    for (std::size_t at = 0; (at = text.find("password", at)) != std::string::npos;) {
        const bool wordStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t';
        std::size_t value = text.find_first_not_of(" \t", at + 8);
        at += 8;
        if (!wordStart || value == std::string::npos || text[value] != '=')
            continue;
        value = text.find_first_not_of(" \t", value + 1);
        if (value == std::string::npos)
            return;
        std::size_t end = value;
        if (text[value] == '\'') {
            for (end = value + 1; end < text.size() && text[end] != '\''; ++end)
                if (text[end] == '\\')
                    ++end;
            end = std::min(end + 1, text.size());
        } else {
            end = text.find_first_of(" \t", value);
            if (end == std::string::npos)
                end = text.size();
        }
        text.replace(value, end - value, kMask);
        at = value + 3;
    }
}

}  // namespace

std::string MaskPassword(const std::string& url)
{
    std::string shown = url;
    if (IsUri(shown)) {
        MaskUserInfo(shown);
        MaskQueryPassword(shown);
    } else {
        MaskKeywordPassword(shown);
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
