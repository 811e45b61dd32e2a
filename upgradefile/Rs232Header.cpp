#include "Rs232Header.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "BigEndian.h"
#include "Crc32.h"
#include "DataType.h"
#include "FileErrors.h"
#include "ForceUpgrade.h"
#include "Rs232Check.h"

namespace KelmorToolSet {

using namespace Rs232Layout;

namespace {

const char kMagicText[] = "DLINFO";
const char kBlank[] = "BLANK_";

void AppendPadded(ByteBuffer& out, const std::string& text, std::size_t width)
{
    out.append(text, 0, width);
    if (text.size() < width)
        out.append(width - text.size(), '\0');
}

const unsigned char* Bytes(const ByteBuffer& buffer)
{
    return reinterpret_cast<const unsigned char*>(buffer.data());
}

// True when the field holds exactly `text` followed by NUL up to its end.
bool FieldIsText(const ByteBuffer& header, std::size_t offset, const char* text)
{
    const std::string expected(text, std::char_traits<char>::length(text) + 1);
    return header.compare(offset, expected.size(), expected) == 0;
}

// The software version field ends at its first NUL after any leading NULs; a field whose
// last byte is 0xFF was stored bit-inverted.
std::string ReadSoftwareVersion(const ByteBuffer& header)
{
    std::string field = header.substr(kSoftwareVer, kSoftwareVerWidth);
    if (static_cast<unsigned char>(field.back()) == 0xFF)
        for (char& c : field)
            c = static_cast<char>(~c);
    const std::size_t begin = field.find_first_not_of('\0');
    if (begin == std::string::npos)
        return std::string();
    const std::size_t end = field.find('\0', begin);
    return field.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

void Rs232Header::SetHeader(const std::string& manuDes, const std::string& machineDes,
                            const std::string& hardwareVer, const std::string& softwareVer,
                            const std::string& subVer, const std::string& dataTypeName,
                            const std::string& reserved)
{
    if (manuDes.size() > 6 || machineDes.size() > 15 || hardwareVer.size() > 11 || softwareVer.size() > 11 ||
        subVer.size() > 3 || reserved.size() > 7)
        throw std::invalid_argument(kArgumentLength);
    ManuDes = manuDes;
    MachineDes = machineDes;
    HardwareVer = hardwareVer;
    SoftwareVer = softwareVer;
    SubVer = subVer;
    DataType = DataTypeCode(dataTypeName);
    if (DataType == kNoDataType)
        throw std::invalid_argument(kArgumentDataType);
    Reserved = reserved;
}

ByteBuffer Rs232Header::BuildImage() const
{
    ByteBuffer image;
    image.reserve(kHeaderSize + Data.size());
    AppendPadded(image, kMagicText, kMagicWidth);
    AppendPadded(image, ManuDes, kManuDesWidth);
    AppendPadded(image, MachineDes, kMachineDesWidth);
    AppendPadded(image, HardwareVer, kHardwareVerWidth);
    image.push_back('\0');
    AppendPadded(image, SoftwareVer, kSoftwareVerWidth);
    AppendPadded(image, SubVer, kSubVerWidth);
    image.push_back('\0');
    image.push_back(static_cast<char>(DataType));
    AppendBigEndian32(image, static_cast<uint32_t>(Data.size()));
    AppendBigEndian32(image, Crc32(Data.data(), Data.size()));
    AppendPadded(image, Reserved, kReservedWidth);
    AppendBigEndian32(image, Crc32(image.data(), kHeaderInfoSize));
    image += Data;
    return image;
}

void Rs232Header::SaveFile(const std::string& path) const
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!out)
        throw FileFailure(kCannotWriteFileGbk);
    const ByteBuffer image = BuildImage();
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    // A full disk must not pass for a written file.
    out.close();
    if (!out)
        throw FileFailure(kCannotWriteFileGbk);
}

bool Rs232Header::LoadFile(const std::string& path)
{
    ByteBuffer content;
    std::string why;
    if (!ReadWholeFile(path, content, why))
        throw FileFailure(kCannotOpenFile, why);
    FileName = path;
    Data.swap(content);
    return Parse();
}

bool Rs232Header::Parse()
{
    // A file whose header fails is left alone; one whose payload fails its CRC still has its
    // fields read (and may set the force-upgrade mark) before it is refused.
    const Rs232Fault fault = CheckRs232Image(Data);
    if (fault != Rs232Fault::None && fault != Rs232Fault::PayloadCrc)
        return false;
    const unsigned char* bytes = Bytes(Data);

    // Every field is read from its fixed offset, so white space inside a text never
    // shifts the fields after it.
    ManuDes = Data.substr(kManuDes, kManuDesWidth);
    MachineDes = Data.substr(kMachineDes, kMachineDesWidth);
    if (FieldIsText(Data, kManuDes, kBlank) && FieldIsText(Data, kMachineDes, kBlank))
        SetForceUpgrade(true);
    HardwareVer = Data.substr(kHardwareVer, kHardwareVerWidth);
    SoftwareVer = ReadSoftwareVersion(Data);
    SubVer = Data.substr(kSubVer, kSubVerWidth);
    DataType = bytes[kDataType];
    DataLength = LoadBigEndian32(bytes + kDataLength);
    Reserved = Data.substr(kReserved, kReservedWidth - 1);

    if (fault == Rs232Fault::PayloadCrc)
        return false;
    Data.erase(0, kHeaderSize);
    return true;
}

}  // namespace KelmorToolSet
