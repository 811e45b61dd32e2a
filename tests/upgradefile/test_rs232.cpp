// The byte buffer, CRC, big-endian helpers, data types and the .rs232 file format.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/DataType.h"
#include "upgradefile/FileErrors.h"
#include "upgradefile/ForceUpgrade.h"
#include "upgradefile/Rs232Header.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using namespace std::string_literals;

namespace {

// Checks the byte helpers first and then the .rs232 format built on them, by building images,
// reading fields at fixed offsets and loading the images back through temporary files. Damage
// tests patch a good image; those that must get past the header check call FixHeaderCrc after the
// last patch. LoadFile reports bad content by returning false and a file it cannot open by
// throwing, and the tests keep the two apart. The force-upgrade flag lives outside the records and
// can be set by a load, so its test resets it before each one.
std::string Field(const char* text, std::size_t width)
{
    std::string field(text);
    // Pads with NUL up to the width and cuts a longer text. Field("A", 7) is the letter and six
    // NULs.
    field.resize(width, '\0');
    return field;
}

// Without the cast a byte above 0x7F could come out negative and not equal the number expected.
unsigned char At(const ByteBuffer& buffer, std::size_t i)
{
    return static_cast<unsigned char>(buffer[i]);
}

uint32_t Be32At(const ByteBuffer& buffer, std::size_t i)
{
    return LoadBigEndian32(reinterpret_cast<const unsigned char*>(buffer.data()) + i);
}

// Overwrites four bytes in place, so the image keeps its length and later offsets stay right.
void PutBe32(ByteBuffer& buffer, std::size_t i, uint32_t value)
{
    ByteBuffer bytes;
    AppendBigEndian32(bytes, value);
    buffer.replace(i, 4, bytes);
}

// The header CRC sits at offset 78 and covers bytes 0 to 77. Call this after the last header
// change; it leaves the payload CRC at 66 alone.
void FixHeaderCrc(ByteBuffer& image)
{
    PutBe32(image, 78, Crc32(image.data(), 78));
}

// The small record of the format's own example: short texts, empty Reserved, "APP", 3 bytes.
Rs232Header ExampleRecord()
{
    Rs232Header record;
    record.SetHeader("A", "BC", "DEF", "GHIJ", "KL", "APP", "");
    record.Data = "xyz";
    return record;
}

}  // namespace

TEST(Crc32, CheckValuesAndNulBytes)
{
    // No bytes give all ones: the start value comes back without a final inversion. The common zip
    // CRC would give 0 here.
    EXPECT_EQ(Crc32("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32("123456789", 9), 0x0376E6E7u);
    // The s suffix keeps the NULs; a plain literal would end at the first one. The checks below
    // fail if NULs are skipped or end the input.
    const ByteBuffer withNul = "ab\0\0cd"s;
    ASSERT_EQ(withNul.size(), 6u);
    EXPECT_NE(Crc32(withNul.data(), withNul.size()), Crc32("abcd", 4));
    EXPECT_NE(Crc32(withNul.data(), 6), Crc32(withNul.data(), 5));
}

TEST(BigEndian, StreamsAndSwap)
{
    std::ostringstream out;
    out.width(10);  // a field width must not pad the bytes
    out.fill('*');
    WriteBigEndian32(out, 0x01020304);
    EXPECT_EQ(out.str(), "\x01\x02\x03\x04"s);
    // substr(1) drops the leading blank, so the stream holds exactly eight bytes for two reads.
    std::istringstream in(" \x01\x02\x03\x04"s.substr(1) + "\x20\x09\x0A\x0D"s);
    EXPECT_EQ(ReadBigEndian32(in), 0x01020304u);
    EXPECT_EQ(ReadBigEndian32(in), 0x20090A0Du);  // white-space bytes are read raw
    EXPECT_EQ(SwapBytes32(0x01020304), 0x04030201u);
}

TEST(DataType, NamesAreExact)
{
    EXPECT_EQ(DataTypeCode("Extend"), 0);
    EXPECT_EQ(DataTypeCode("BOOTER"), 6);
    EXPECT_EQ(DataTypeCode("KELMOR CA"), 15);
    // 255 is the code for a name that is not in the table; case counts.
    EXPECT_EQ(DataTypeCode("extend"), 255);
    EXPECT_EQ(DataTypeCode(""), 255);
    EXPECT_EQ(DataTypeCode("DEBUGGER"), 255);
    // The table spells this name with one G, which is why "DEBUGGER" above is unknown.
    EXPECT_STREQ(DataTypeName(3), "DEBUGER");
    EXPECT_EQ(DataTypeName(16), nullptr);
}

TEST(Rs232Header, SetHeaderLengthLimits)
{
    struct Case {
        std::string manu, machine, hw, sw, sub, reserved;
        bool accepted;
    };
    // The longest texts accepted. Each is one byte shorter than its stored field (7, 16, 12, 12, 4
    // and 8 bytes), which leaves room for a NUL.
    const std::string ok6(6, 'm'), ok15(15, 'c'), ok11(11, 'h'), ok3(3, 's'), ok7(7, 'r');
    const Case cases[] = {
        {ok6, ok15, ok11, ok11, ok3, ok7, true},
        {ok6 + "x", ok15, ok11, ok11, ok3, ok7, false},
        {ok6, ok15 + "x", ok11, ok11, ok3, ok7, false},
        {ok6, ok15, ok11 + "x", ok11, ok3, ok7, false},
        {ok6, ok15, ok11, ok11 + "x", ok3, ok7, false},
        {ok6, ok15, ok11, ok11, ok3 + "x", ok7, false},
        {ok6, ok15, ok11, ok11, ok3, ok7 + "x", false},
    };
    for (const Case& c : cases) {
        Rs232Header record;
        if (c.accepted) {
            EXPECT_NO_THROW(record.SetHeader(c.manu, c.machine, c.hw, c.sw, c.sub, "APP", c.reserved));
            EXPECT_EQ(record.Reserved, c.reserved);
            continue;
        }
        try {
            record.SetHeader(c.manu, c.machine, c.hw, c.sw, c.sub, "APP", c.reserved);
            ADD_FAILURE() << "accepted a text that is too long";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "error argument length");
        }
        // All lengths have to be checked before the first field is assigned, so a refusal leaves
        // the record as it was.
        EXPECT_TRUE(record.ManuDes.empty()) << "record changed by a refused SetHeader";
        EXPECT_EQ(record.DataType, 0);
    }
}

TEST(Rs232Header, SetHeaderUnknownTypeLeavesRecordPartlyUpdated)
{
    Rs232Header record;
    record.Reserved = "old";
    try {
        record.SetHeader("M", "C", "H", "S", "1", "app", "new");
        FAIL() << "lower-case type accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "error argument DataType");
    }
    // The type is looked up after the descriptions are stored and before Reserved is. A caller
    // that catches this error holds a record with new texts, type 255 and the old Reserved.
    EXPECT_EQ(record.ManuDes, "M");
    EXPECT_EQ(record.DataType, 255);
    EXPECT_EQ(record.Reserved, "old");
}

TEST(Rs232Header, BuildsTheExampleImageAndLoadsItBack)
{
    const ByteBuffer image = ExampleRecord().BuildImage();
    // 82 header bytes and 3 of data. The checks that follow walk the header field by field, each
    // offset being the previous one plus its width: 10 + 7 = 17, 17 + 16 = 33, and so on.
    ASSERT_EQ(image.size(), 85u);
    EXPECT_EQ(image.substr(0, 10), "DLINFO\0\0\0\0"s);
    EXPECT_EQ(image.substr(10, 7), Field("A", 7));
    EXPECT_EQ(image.substr(17, 16), Field("BC", 16));
    EXPECT_EQ(image.substr(33, 12), Field("DEF", 12));
    EXPECT_EQ(image.substr(45, 12), Field("GHIJ", 12));
    EXPECT_EQ(image.substr(57, 4), Field("KL", 4));
    EXPECT_EQ(At(image, 61), 2);
    EXPECT_EQ(Be32At(image, 62), 3u);
    EXPECT_EQ(Be32At(image, 66), Crc32("xyz", 3));
    EXPECT_EQ(image.substr(70, 8), Field("", 8));
    EXPECT_EQ(Be32At(image, 78), Crc32(image.data(), 78));
    EXPECT_EQ(image.substr(82), "xyz");

    TempDir dir;
    const std::string path = dir.Write("example.rs232", image);
    Rs232Header loaded;
    ASSERT_TRUE(loaded.LoadFile(path));
    EXPECT_EQ(loaded.Data, "xyz");
    EXPECT_EQ(loaded.DataType, 2);
    EXPECT_EQ(loaded.DataLength, 3u);
    // Only the software version loses its padding on loading. The other texts keep their NULs, so
    // they do not equal the short strings given to SetHeader.
    EXPECT_EQ(loaded.SoftwareVer, "GHIJ");
    EXPECT_EQ(loaded.ManuDes, Field("A", 7));
    EXPECT_EQ(loaded.MachineDes, Field("BC", 16));
    // Hardware version, sub version and Reserved load one byte short of their stored width: 11 of
    // 12, 3 of 4 and 7 of 8.
    EXPECT_EQ(loaded.HardwareVer, Field("DEF", 11));
    EXPECT_EQ(loaded.SubVer, Field("KL", 3));
    EXPECT_EQ(loaded.Reserved, Field("", 7));
    EXPECT_EQ(loaded.FileName, path);
    EXPECT_FALSE(loaded.Scrambled);
}

TEST(Rs232Header, EmptyPayload)
{
    Rs232Header record;
    record.SetHeader("M", "C", "H", "S", "1", "LOADER", "");
    const ByteBuffer image = record.BuildImage();
    ASSERT_EQ(image.size(), 82u);
    EXPECT_EQ(Be32At(image, 62), 0u);
    // The CRC of no bytes is 0xFFFFFFFF, not 0.
    EXPECT_EQ(Be32At(image, 66), 0xFFFFFFFFu);
    TempDir dir;
    Rs232Header loaded;
    EXPECT_TRUE(loaded.LoadFile(dir.Write("empty.rs232", image)));
    EXPECT_TRUE(loaded.Data.empty());
}

TEST(Rs232Header, ReadsScrambledAndNulLedSoftwareVersions)
{
    struct Case {
        std::string field;  // the 12 bytes as stored
        std::string expected;
    };
    std::string scrambled = Field("V1.23", 12);
    // The padding is inverted as well, so the stored field ends in 0xFF bytes where a plain one
    // has NULs.
    for (char& c : scrambled)
        c = static_cast<char>(~c);
    const Case cases[] = {
        {scrambled, "V1.23"},
        {"\0\0V2\0\0\0\0\0\0\0\0"s, "V2"},
        {Field("", 12), ""},
        {"ABCDEFGHIJK\0"s, "ABCDEFGHIJK"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ByteBuffer image = ExampleRecord().BuildImage();
        // Same length in and out: a field of another size would shift all that follows it.
        image.replace(45, 12, c.field);
        FixHeaderCrc(image);
        Rs232Header loaded;
        ASSERT_TRUE(loaded.LoadFile(dir.Write("sw.rs232", image)));
        EXPECT_EQ(loaded.SoftwareVer, c.expected);
        EXPECT_FALSE(loaded.Scrambled);
    }
}

TEST(Rs232Header, RefusesDamagedFilesKeepingTheirBytes)
{
    TempDir dir;
    const ByteBuffer good = ExampleRecord().BuildImage();

    // Short or foreign files: nothing but Data and FileName changes.
    for (const ByteBuffer& content : {"ab"s, ByteBuffer(81, 'D'), "XLINFO"s + good.substr(6)}) {
        // The record starts filled, so an unwanted change shows. ManuDes must still be "A"; had
        // the header been read, it would be padded to 7 bytes.
        Rs232Header record = ExampleRecord();
        record.Data.clear();
        const std::string path = dir.Write("bad.rs232", content);
        EXPECT_FALSE(record.LoadFile(path));
        EXPECT_EQ(record.Data, content);
        EXPECT_EQ(record.FileName, path);
        EXPECT_EQ(record.ManuDes, "A");
    }

    // Any single header byte changed breaks the header CRC; payload changes break the payload CRC.
    for (std::size_t i = 0; i < 78; ++i) {
        ByteBuffer image = good;
        // XOR with a value other than zero always changes the byte, so no position is tested with
        // an unchanged image.
        image[i] = static_cast<char>(image[i] ^ 0x5A);
        Rs232Header record;
        EXPECT_FALSE(record.LoadFile(dir.Write("flip.rs232", image))) << "header byte " << i;
    }
    // The first image keeps its length and changes the last data byte; the second has one byte
    // more than the header announces.
    for (const ByteBuffer& image : {good.substr(0, 84) + "Z", good + "!"}) {
        Rs232Header record;
        EXPECT_FALSE(record.LoadFile(dir.Write("payload.rs232", image)));
        EXPECT_EQ(record.Data, image) << "Data must still hold the whole file";
        EXPECT_EQ(record.DataType, 2) << "the header fields are read before the payload check";
    }

    // Magic bytes 7 to 9 are not compared.
    ByteBuffer image = good;
    image.replace(7, 3, "xyz");
    // Without a new CRC the load would fail on the checksum and say nothing about the magic bytes.
    FixHeaderCrc(image);
    Rs232Header record;
    EXPECT_TRUE(record.LoadFile(dir.Write("magic.rs232", image)));
}

TEST(Rs232Header, WhiteSpaceInTextsIsReadAtFixedOffsets)
{
    // Every field is read from its own offset, so texts with blanks, tabs or line feeds
    // load with their bytes and never shift the fields after them.
    Rs232Header record;
    record.SetHeader("A B", "C\tD", "E\nF", "S 1", " 1", "APP", "R S");
    record.Data = "payload";
    TempDir dir;
    Rs232Header loaded;
    ASSERT_TRUE(loaded.LoadFile(dir.Write("ws.rs232", record.BuildImage())));
    EXPECT_EQ(loaded.ManuDes, Field("A B", 7));
    EXPECT_EQ(loaded.MachineDes, Field("C\tD", 16));
    EXPECT_EQ(loaded.HardwareVer, Field("E\nF", 11));
    EXPECT_EQ(loaded.SoftwareVer, "S 1");
    EXPECT_EQ(loaded.SubVer, Field(" 1", 3));
    EXPECT_EQ(loaded.Reserved, Field("R S", 7));
    EXPECT_EQ(loaded.DataType, 2);
    EXPECT_EQ(loaded.Data, "payload");
}

TEST(Rs232Header, BlankDescriptionsForceTheUpgrade)
{
    TempDir dir;
    struct Case {
        const char* manu;
        const char* machine;
        bool forces;
    };
    const Case cases[] = {{"BLANK_", "BLANK_", true}, {"BLANK_", "BOX", false}, {"ACME", "BLANK_", false}};
    for (const Case& c : cases) {
        Rs232Header record;
        record.SetHeader(c.manu, c.machine, "H", "S", "1", "APP", "");
        // Reset before each load, since the first case leaves the flag set and would make the next
        // ones look forced.
        SetForceUpgrade(false);
        Rs232Header loaded;
        ASSERT_TRUE(loaded.LoadFile(dir.Write("blank.rs232", record.BuildImage())));
        EXPECT_EQ(GetForceUpgrade(), c.forces) << c.manu << "/" << c.machine;
    }
    // Leaves the flag set for the tests that run later, whatever the last case did.
    SetForceUpgrade(true);
}

TEST(Rs232Header, FileErrorsCarryExactTexts)
{
    Rs232Header record;
    try {
        record.LoadFile("/nonexistent/dir/file.rs232");
        FAIL();
    } catch (const std::ios_base::failure& e) {
        EXPECT_STREQ(e.what(), "error: Cannot Open File");
    }
    // Compare the damaged files above, where FileName is set: it changes only once the file could
    // be opened.
    EXPECT_TRUE(record.FileName.empty());
    TempDir dir;
    try {
        record.LoadFile(dir.path());  // a directory is no file to read
        FAIL();
    } catch (const std::ios_base::failure& e) {
        EXPECT_STREQ(e.what(), "error: Cannot Open File");
    }
    try {
        ExampleRecord().SaveFile("/nonexistent/dir/file.rs232");
        FAIL();
    } catch (const std::ios_base::failure& e) {
        // Saving has its own text, compared byte for byte; hex escapes keep it independent of this
        // source file's encoding.
        EXPECT_EQ(std::string(e.what()),
                  "\xB3\xF6\xB4\xED\xA3\xBA\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE");
    }
}

// On Linux /dev/full refuses each write. An image of 85 bytes can wait in the stream's buffer, so
// the error may appear only at the flush or close, and SaveFile has to check the stream after
// that.
TEST(Rs232Header, SaveFileReportsAFullDisk)
{
    // The device opens but takes no byte: the save must fail, not pass for written.
    EXPECT_THROW(ExampleRecord().SaveFile("/dev/full"), std::ios_base::failure);
}

TEST(Rs232Header, SaveFileWritesTheImage)
{
    TempDir dir;
    const std::string path = dir.Path("saved.rs232");
    ExampleRecord().SaveFile(path);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. The file must
    // be complete when SaveFile returns, as it is read right away.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, ExampleRecord().BuildImage());
}
