/*
 * Classifies a file image by the first check it fails, then words that fault for a person. The
 * checks go from size and mark to the header CRC and last the payload CRC, so each step can rely
 * on the ones before it. The wording reads the image again, so it must be given the same image
 * that produced the fault.
 */
#include "Rs232Check.h"

#include <cstdio>

#include "BigEndian.h"
#include "Crc32.h"
#include "Rs232Header.h"

namespace KelmorToolSet {

using namespace Rs232Layout;

namespace {

// The mark the loader compares: bytes 0 to 6; bytes 7 to 9 of the field are not compared.
const std::string kMark("DLINFO\0", 7);

const unsigned char* Bytes(const ByteBuffer& buffer)
{
    return reinterpret_cast<const unsigned char*>(buffer.data());
}

// Whether the image's bytes, as far as it has them, agree with the mark.
bool StartsLikeTheMark(const ByteBuffer& image)
{
    // An image shorter than the mark is compared as far as it goes: "DLI" agrees on 3 bytes and
    // counts as a cut-off header, while an empty image does not agree.
    const std::size_t compared = image.size() < kMark.size() ? image.size() : kMark.size();
    return compared > 0 && image.compare(0, compared, kMark, 0, compared) == 0;
}

std::string Quoted(const ByteBuffer& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        // Quotes and backslashes are escaped too, so a backslash in the file cannot be mistaken
        // for the start of an escape written here.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string ByteCount(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string NoMarkReason(const ByteBuffer& image)
{
    const std::string expected = "its header does not start with the text \"DLINFO\" and a zero byte";
    if (image.empty())
        return "not an upgrade file (it is empty; " + expected + ")";
    return "not an upgrade file (" + expected + ": it starts with " + Quoted(image.substr(0, kMark.size() + 2)) + ")";
}

// The payload failed its CRC: a file shorter or longer than its header announces says more
// than the CRC alone.
std::string PayloadReason(const ByteBuffer& image)
{
    const uint64_t announced = LoadBigEndian32(Bytes(image) + kDataLength);
    // Needs an image of at least 82 bytes, or the subtraction would wrap round; the PayloadCrc
    // fault is given only after that size was checked. With 150 bytes held and 100 announced, 68
    // is less than 100 and the file is reported as truncated at byte 150.
    const uint64_t held = image.size() - kHeaderSize;
    if (held < announced)
        return "truncated at byte " + std::to_string(image.size()) + " (its header announces " + ByteCount(announced) +
               " of data after the " + std::to_string(kHeaderSize) + "-byte header, the file holds " +
               std::to_string(held) + ")";
    if (held > announced)
        return "damaged: " + ByteCount(held - announced) +
               " more than its header announces, and its data fails its CRC";
    return "damaged: its data does not match the CRC in its header (bad CRC)";
}

}  // namespace

Rs232Fault CheckRs232Image(const ByteBuffer& image)
{
    if (image.size() < kHeaderSize)
        return StartsLikeTheMark(image) ? Rs232Fault::ShortHeader : Rs232Fault::NoMark;
    if (image.compare(0, kMark.size(), kMark) != 0)
        return Rs232Fault::NoMark;
    const unsigned char* bytes = Bytes(image);
    // The sum covers bytes 0 to 77 and is compared with the big-endian value stored right after
    // them, at 78.
    if (Crc32(bytes, kHeaderInfoSize) != LoadBigEndian32(bytes + kHeaderCrc))
        return Rs232Fault::HeaderCrc;
    // Covers everything after the header, however long, and not the announced length, so appended
    // bytes enter the sum as well.
    if (Crc32(bytes + kHeaderSize, image.size() - kHeaderSize) != LoadBigEndian32(bytes + kPayloadCrc))
        return Rs232Fault::PayloadCrc;
    return Rs232Fault::None;
}

std::string Rs232FaultReason(const ByteBuffer& image, Rs232Fault fault)
{
    switch (fault) {
    case Rs232Fault::None: return {};
    case Rs232Fault::NoMark: return NoMarkReason(image);
    case Rs232Fault::ShortHeader:
        return "truncated at byte " + std::to_string(image.size()) + " (an upgrade file's header alone takes " +
               std::to_string(kHeaderSize) + " bytes)";
    case Rs232Fault::HeaderCrc: return "damaged: its header does not match the header's CRC (bad CRC)";
    case Rs232Fault::PayloadCrc: return PayloadReason(image);
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

bool Rs232FaultIsConclusive(Rs232Fault fault)
{
    return fault != Rs232Fault::None && fault != Rs232Fault::NoMark;
}

}  // namespace KelmorToolSet
