/*
 * Walks the text from left to right, copying each well-formed UTF-8 sequence and writing U+FFFD
 * for a byte that starts none. SequenceLength only judges the bytes; ValidUtf8 does the copying
 * and moves on.
 */
#include "Utf8Text.h"

namespace KelmorToolSet {

namespace {

const char* const kReplacement = "\xEF\xBF\xBD";

// The length of the valid sequence starting at `at`, or 0.
std::size_t SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // The size test must come first: it keeps the reads of the following bytes inside the text.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

}  // namespace

std::string ValidUtf8(const std::string& text)
{
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0) {
            valid += kReplacement;
            // Skips one byte only, so a good character after a broken lead survives: E2 41 gives
            // U+FFFD, then "A".
            ++at;
        } else {
            if (text[at] != '\0')
                valid.append(text, at, length);
            at += length;
        }
    }
    return valid;
}

}  // namespace KelmorToolSet
