#pragma once
// One .rs232 upgrade file in memory: an 82-byte header (texts, data type, two CRCs)
// and the payload. A plain value class; the fields are public because packages store
// them member by member and the protocol and display read them directly.
#include <cstdint>
#include <string>

#include "ByteBuffer.h"

namespace KelmorToolSet {

// Offsets and widths of the file layout (all numbers big-endian, texts 0x00-padded).
namespace Rs232Layout {
constexpr std::size_t kMagic = 0, kMagicWidth = 10;
constexpr std::size_t kManuDes = 10, kManuDesWidth = 7;
constexpr std::size_t kMachineDes = 17, kMachineDesWidth = 16;
constexpr std::size_t kHardwareVer = 33, kHardwareVerWidth = 11;
constexpr std::size_t kSoftwareVer = 45, kSoftwareVerWidth = 12;
constexpr std::size_t kScrambleMarker = 56;  // last byte of the software version field
constexpr std::size_t kSubVer = 57, kSubVerWidth = 3;
constexpr std::size_t kDataType = 61;
constexpr std::size_t kDataLength = 62;
constexpr std::size_t kPayloadCrc = 66;
constexpr std::size_t kReserved = 70, kReservedWidth = 8;
constexpr std::size_t kHeaderCrc = 78;
constexpr std::size_t kHeaderInfoSize = 78;  // what the header CRC covers and the loader is shown
constexpr std::size_t kHeaderSize = 82;      // payload starts here
}  // namespace Rs232Layout

class Rs232Header {
public:
    std::string ManuDes;
    std::string MachineDes;
    std::string HardwareVer;
    std::string SoftwareVer;
    std::string SubVer;
    uint8_t DataType = 0;
    std::string Reserved;
    ByteBuffer Data;
    bool Scrambled = false;
    uint32_t DataLength = 0;
    std::string FileName;

    // Sets the header texts and the data type from a description. Throws
    // std::invalid_argument "error argument length" (nothing changed) or
    // "error argument DataType" (texts set, DataType 255, Reserved unchanged).
    void SetHeader(const std::string& manuDes, const std::string& machineDes, const std::string& hardwareVer,
                   const std::string& softwareVer, const std::string& subVer, const std::string& dataTypeName,
                   const std::string& reserved);

    // The complete file image: header built from the fields, then Data.
    ByteBuffer BuildImage() const;
    // Writes BuildImage() to path; throws FileFailure (an ios_base::failure) with the GBK text.
    void SaveFile(const std::string& path) const;
    // Reads the whole file into Data, remembers the path, then parses. Throws FileFailure
    // "error: Cannot Open File" (its Reason() says why) when it cannot be opened. On a false
    // result Data still holds the whole file (packaging relies on this to read raw images, and
    // Rs232Check says why it was refused).
    bool LoadFile(const std::string& path);
    // Parses Data as a file image; on success Data becomes the payload.
    bool Parse();
};

}  // namespace KelmorToolSet
