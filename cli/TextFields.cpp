#include "TextFields.h"

#include <cstdio>
#include <iconv.h>

#include "upgradefile/FileErrors.h"

namespace upgradectl {

std::string TrimPadding(const std::string& field)
{
    const std::size_t end = field.find_last_not_of('\0');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

std::string Printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string MessageText(const std::string& message)
{
    if (message != KelmorToolSet::kCannotWriteFileGbk)
        return Printable(message);
    iconv_t gbk = iconv_open("UTF-8", "GBK");
    if (gbk == reinterpret_cast<iconv_t>(-1))
        return Printable(message);
    std::string in = message;
    std::string out(in.size() * 4, '\0');
    char* from = &in[0];
    char* to = &out[0];
    std::size_t fromLeft = in.size(), toLeft = out.size();
    const bool converted = iconv(gbk, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1);
    iconv_close(gbk);
    if (!converted)
        return Printable(message);
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace upgradectl
