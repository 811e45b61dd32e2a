#include "packaging/win32/CommandLine.h"

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {
namespace win32 {

namespace {

bool NeedsQuotes(const std::wstring& argument)
{
    return argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring::npos;
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!NeedsQuotes(argument))
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they are literal.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: the backslashes before it must not escape it.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring CommandLine(const std::vector<std::string>& arguments)
{
    std::wstring line;
    for (const std::string& argument : arguments) {
        if (!line.empty())
            line += L' ';
        line += QuoteArgument(Utf8ToWide(argument));
    }
    return line;
}

}  // namespace win32
}  // namespace KelmorToolSet
