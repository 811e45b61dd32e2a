/*
 * Turns raw bytes into text a terminal can show; Printable and PrintablePath share one escaper and
 * differ only in whether a backslash survives.
 */
#include "TextFields.h"

#include <cstdio>

#include "upgradefile/FileErrors.h"
#include "upgradefile/GbkText.h"

namespace upgradectl {

std::string TrimPadding(const std::string& field)
{
    // Only NULs at the end go: the six bytes AB\0C\0\0 become the four bytes AB\0C.
    const std::size_t end = field.find_last_not_of('\0');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

namespace {

std::string Escaped(const std::string& text, bool keepBackslash)
{
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that byte 0xE9 prints as \xE9 and not sign-extended.
    for (unsigned char c : text) {
        // Unless kept, a backslash becomes \x5C, so a literal \x41 in the text cannot pass for an
        // escaped byte.
        if (c >= 0x20 && c < 0x7F && (c != '\\' || keepBackslash)) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::string Printable(const std::string& text)
{
    return Escaped(text, false);
}

std::string PrintablePath(const std::string& path)
{
    return Escaped(path, true);
}

std::string MessageText(const std::string& message)
{
    std::string utf8;
    // A failed conversion falls through to the escaped form.
    if (message == KelmorToolSet::kCannotWriteFileGbk && KelmorToolSet::GbkToUtf8(message, utf8))
        return utf8;
    return Printable(message);
}

}  // namespace upgradectl
