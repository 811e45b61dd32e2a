/*
 * Turns raw bytes into displayable text in one pass, looking ahead one byte only after a carriage
 * return.
 */
#include "ReceiverText.h"

#include <cstdio>

std::string ReadableReceiverText(const std::string& printed)
{
    std::string out;
    out.reserve(printed.size());
    for (std::size_t i = 0; i < printed.size(); ++i) {
        // Where char is signed, 0xE9 would be negative and print as \xFFFFFFE9 instead of \xE9.
        const unsigned char c = static_cast<unsigned char>(printed[i]);
        if (c == '\r') {
            // A line ended the receiver's way: "\r\n" is one break, not two.
            if (i + 1 < printed.size() && printed[i + 1] == '\n')
                ++i;
            out.push_back('\n');
        } else if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F && c != '\\')) {
            out.push_back(static_cast<char>(c));
        } else {
            // An escape takes four characters and the ending null, so eight bytes are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}
