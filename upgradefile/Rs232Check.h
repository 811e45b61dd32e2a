#pragma once
// Whether a file image is a valid upgrade file and, when it is not, why in a person's words.
// Rs232Header::Parse decides by this same reading, so what a person is told can never
// disagree with what the loader did.
#include <string>

#include "ByteBuffer.h"

namespace KelmorToolSet {

enum class Rs232Fault {
    None,        // a valid upgrade file
    NoMark,      // it does not start with an upgrade file's mark ("DLINFO", then a 0x00 byte)
    ShortHeader, // it starts with the mark but ends inside the 82-byte header
    HeaderCrc,   // the header's CRC does not match the header
    PayloadCrc,  // the payload's CRC does not match the one the header holds
};

// The checks in the order the loader makes them; the payload's CRC only once the header holds.
Rs232Fault CheckRs232Image(const ByteBuffer& image);
// Why `image` is refused, for a person and without the file's name: "not an upgrade file
// (...)", "truncated at byte 1234 (...)", "damaged: ..."; empty for Rs232Fault::None. Bytes of
// the file quoted in it are printable ASCII, anything else shown as \xNN.
std::string Rs232FaultReason(const ByteBuffer& image, Rs232Fault fault);
// Whether the file was recognised as an upgrade file (it has the mark) before it failed.
bool Rs232FaultIsConclusive(Rs232Fault fault);

}  // namespace KelmorToolSet
