// upgradectl info, run as a real child process on files built here byte by byte with a
// bitwise CRC of the test's own, so the file layer is not checked against itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/RunProcess.h"
#include "support/TempDir.h"

using testsupport::RunProcess;

namespace {

// Takes the bits of each byte from the highest down, starts from all ones and returns the register
// without a final inversion, so the result differs from the common reflected CRC-32 of zlib. Empty
// input gives 0xFFFFFFFF.
uint32_t BitwiseCrc(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::string Be32(uint32_t v)
{
    // The braces build the string from four separate chars, so zero bytes stay in it: a length of
    // 10 becomes 00 00 00 0A.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Padded(const std::string& text, std::size_t width)
{
    std::string field = text;
    // Fixed widths keep every later field at its offset. Text that fills its field, such as the 11
    // digits of the hardware version, gets no zero after it, and longer text would be cut.
    field.resize(width, '\0');
    return field;
}

// A file as another tool would write it; `scrambled` stores the software version inverted.
std::string HandMadeFile(const std::string& payload, uint8_t type, bool scrambled)
{
    std::string software = Padded("FA180000", 12);
    // The padding is inverted too: the four zero bytes after FA180000 are stored as 0xFF, so a
    // reader has to invert all 12 bytes before it trims the field.
    if (scrambled)
        for (char& c : software)
            c = static_cast<char>(~c);
    // The widths add up to 78 bytes: 10 + 7 + 16 + 11 + 1 + 12 + 3 + 1 + 1 + 4 + 4 + 8. The
    // explicit length of the first literal keeps its four zeros, which a plain conversion would
    // drop.
    std::string header = std::string("DLINFO\0\0\0\0", 10) + Padded("ACME", 7) + Padded("STB-9000", 16) +
                         Padded("00000000102", 11) + std::string(1, '\0') + software + Padded("001", 3) +
                         std::string(1, '\0') + std::string(1, char(type)) + Be32(uint32_t(payload.size())) +
                         Be32(BitwiseCrc(payload)) + Padded("002", 8);
    // The header's CRC covers those 78 bytes alone; the payload has its own CRC inside them.
    return header + Be32(BitwiseCrc(header)) + payload;
}

const std::string kUpgradectl = UPGRADECTL_PATH;

}  // namespace

TEST(UpgradectlInfo, ReportsAnRs232FileAsJson)
{
    TempDir dir;
    // The zero in the middle needs the explicit length, and shows that the payload is measured by
    // its size and not as text.
    const std::string payload = std::string("boot\0image", 10);
    const std::string path = dir.Write("app.rs232", HandMadeFile(payload, 6, true));
    const auto run = RunProcess({kUpgradectl, "info", "--json", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto info = nlohmann::json::parse(run.out);
    EXPECT_EQ(info["path"], path);
    EXPECT_EQ(info["kind"], "rs232");
    ASSERT_EQ(info["entries"].size(), 1u);
    const auto& entry = info["entries"][0];
    EXPECT_EQ(entry["id"], -1);
    EXPECT_EQ(entry["forced"], false);
    EXPECT_EQ(entry["path"], path);
    EXPECT_EQ(entry["manufacturer"], "ACME");
    EXPECT_EQ(entry["machine"], "STB-9000");
    EXPECT_EQ(entry["hardware_version"], "00000000102");
    EXPECT_EQ(entry["software_version"], "FA180000");
    EXPECT_EQ(entry["sub_version"], "001");
    EXPECT_EQ(entry["data_type"], 6);
    EXPECT_EQ(entry["data_type_name"], "BOOTER");
    EXPECT_EQ(entry["reserved"], "002");
    EXPECT_EQ(entry["data_length"], 10);
    EXPECT_EQ(entry["payload_size"], 10);
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", BitwiseCrc(payload));
    EXPECT_EQ(entry["payload_crc"], crc);
    // 78 header bytes, 4 of header CRC and 10 of payload.
    EXPECT_EQ(entry["image_size"], 92);
}

TEST(UpgradectlInfo, UnknownTypeAndPlainText)
{
    TempDir dir;
    // A type without a name is no error: the file is still reported with exit code 0, and the text
    // form shows the number beside the word.
    const std::string path = dir.Write("odd.rs232", HandMadeFile("x", 200, false));
    const auto json = RunProcess({kUpgradectl, "info", "--json", path});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["entries"][0]["data_type_name"], "unknown");
    const auto text = RunProcess({kUpgradectl, "info", path});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("200 (unknown)"), std::string::npos) << text.out;
}

TEST(UpgradectlInfo, FailuresAndUsage)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string stderrText;
    };
    const std::string garbage = dir.Write("garbage.bin", "not an upgrade file");
    // The header announces 3 payload bytes, so the added one is surplus while both CRCs still
    // match.
    const std::string damaged = dir.Write("damaged.rs232", HandMadeFile("abc", 2, false) + "!");
    // Exit code 1 stands for a file that cannot be reported, 2 for a wrong command line.
    const Case cases[] = {
        {{"info", garbage}, 1, garbage + ": not an upgrade file ("},
        {{"info", damaged}, 1, damaged + ": damaged: 1 byte more than its header announces"},
        {{"info", dir.Path("missing.rs232")}, 1, dir.Path("missing.rs232") + ": no such file"},
        {{"info", dir.Write("bad.pck", "garbage")}, 1, dir.Path("bad.pck") + ": not a package ("},
        {{"info"}, 2, ""},
        {{"info", "--bogus", garbage}, 2, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kUpgradectl};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = RunProcess(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.stderrText), std::string::npos) << run.err;
    }
    EXPECT_EQ(RunProcess({kUpgradectl, "--version"}).exitCode, 0);
    EXPECT_EQ(RunProcess({kUpgradectl, "--help"}).exitCode, 0);
}
