// GBK is Windows code page 936; the strict flag makes a malformed text a failure instead of
// a string of replacement marks, as the POSIX conversion does.
#include "upgradefile/GbkText.h"

#include <climits>
#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

constexpr UINT kGbkCodePage = 936;

}  // namespace

bool GbkToUtf8(const std::string& gbk, std::string& utf8)
{
    if (gbk.empty()) {
        utf8.clear();
        return true;
    }
    if (gbk.size() > INT_MAX)
        return false;
    const int size = static_cast<int>(gbk.size());
    const int length = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), size, &wide[0], length) != length)
        return false;
    utf8 = win32::WideToUtf8(wide);
    return true;
}

}  // namespace KelmorToolSet
