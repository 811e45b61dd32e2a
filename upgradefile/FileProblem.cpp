/*
 * Builds the sentence shown for a file that did not load. The result of the add supplies the
 * reason, and path and reason both pass through the same filter before they are joined. That
 * filter copies printable ASCII and valid multi-byte UTF-8, and writes control characters and
 * stray bytes as \xNN.
 */
#include "FileProblem.h"

#include <cstdio>

namespace KelmorToolSet {

namespace {

void AppendEscaped(std::string& out, unsigned char byte)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

// How many bytes the UTF-8 sequence at `at` takes when it is a valid one (no overlong form,
// no surrogate, nothing above U+10FFFF); 0 when it is not.
std::size_t Utf8Length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte's range depends on the lead: after E0 a byte below A0 would be
        // overlong, and after ED one above 9F would be a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the text is refused before
    // its second byte is read.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

std::string Shown(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(text[i++]);
            continue;
        }
        const std::size_t length = byte >= 0x80 ? Utf8Length(text, i) : 0;
        // U+0080..U+009F (C2 80..C2 9F) are control characters some terminals obey.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // Only one byte is consumed here. For C2 85 the next round meets 85 alone, which is no
        // valid lead, so the result is \xC2\x85.
        if (length == 0 || c1) {
            AppendEscaped(out, byte);
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

}  // namespace

std::string FileProblem(const std::string& path, const AddResult& added)
{
    if (added.Added())
        return {};
    // The specific reason wins over the general message; the fixed text serves a result that
    // carries neither.
    const std::string reason = !added.reason.empty() ? added.reason
                               : added.HasMessage()   ? added.message
                                                      : "the package holds no entries";
    return Shown(path) + ": " + Shown(reason);
}

}  // namespace KelmorToolSet
