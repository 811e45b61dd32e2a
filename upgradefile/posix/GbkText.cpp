/*
 * Converts GBK text to UTF-8 through iconv, leaving the output argument untouched on failure.
 */
#include "upgradefile/GbkText.h"

#include <iconv.h>

namespace KelmorToolSet {

bool GbkToUtf8(const std::string& gbk, std::string& utf8)
{
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = gbk;
    std::string out(in.size() * 4 + 4, '\0');
    char* from = in.empty() ? nullptr : &in[0];
    char* to = &out[0];
    std::size_t fromLeft = in.size(), toLeft = out.size();
    const bool converted = iconv(converter, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!converted)
        return false;
    // toLeft counts the unused bytes: a two-byte character written as three leaves 9 of 12, so 3
    // are kept.
    out.resize(out.size() - toLeft);
    utf8 = out;
    return true;
}

}  // namespace KelmorToolSet
