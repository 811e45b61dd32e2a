/*
 * Converts between UTF-8 and UTF-16 in two calls each way: the first, given no buffer, returns the
 * length, the second fills a string of that size. Failure gives an empty string, just as empty
 * input does.
 */
#include "upgradefile/win32/WideText.h"

#include <climits>
#include <windows.h>

namespace KelmorToolSet {
namespace win32 {

std::wstring Utf8ToWide(const std::string& utf8)
{
    // The API takes lengths as int and treats a zero length as an error.
    if (utf8.empty() || utf8.size() > INT_MAX)
        return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], length);
    return wide;
}

std::string WideToUtf8(const std::wstring& wide)
{
    if (wide.empty() || wide.size() > INT_MAX)
        return std::string();
    const int size = static_cast<int>(wide.size());
    // For UTF-8 the last two arguments must be null, or the call fails.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &utf8[0], length, nullptr, nullptr);
    return utf8;
}

}  // namespace win32
}  // namespace KelmorToolSet
