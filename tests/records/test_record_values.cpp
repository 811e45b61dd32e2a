// The values a record is made of: the file's SHA-256, times as written and read, and the
// stable name of a port.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/IsoTime.h"
#include "records/Sha256.h"
#include "records/StablePortName.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

// The one-call Hex and the Update/Final path must both reach the same known digest, so a mistake
// in carrying a partial block from one Update to the next shows as a mismatch at particular piece
// sizes.
TEST(RecordSha256, MatchesKnownVectorsWhateverTheChunking)
{
    // The 56-byte text is a padding edge: with the 0x80 byte and the 8-byte length it needs 65
    // bytes, one more than a block, so the padding spills into a second block.
    const struct {
        std::string input;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(Sha256::Hex(v.input.data(), v.input.size()), v.digest) << v.input.size() << " bytes";
        // Pieces that straddle the 64-byte blocks in every way.
        for (std::size_t piece : {1u, 55u, 63u, 64u, 65u, 1000u}) {
            Sha256 hash;
            // The minimum trims the last piece: 56 bytes in pieces of 55 are fed as 55 and then 1.
            // For the empty input the loop never runs, so Final is called with no Update before
            // it.
            for (std::size_t at = 0; at < v.input.size(); at += piece)
                hash.Update(v.input.data() + at, std::min(piece, v.input.size() - at));
            EXPECT_EQ(Sha256::ToHex(hash.Final()), v.digest) << v.input.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(RecordSha256, FileDigestAgreesWithSha256sum)
{
    TempDir dir;
    // 300,001 is no multiple of 64 (33 bytes remain), so the file ends in a partial block.
    std::string content(300'001, '\0');
    // Varied but repeatable bytes: a chunk read twice, skipped or out of order would change the
    // digest, which a constant fill could hide.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string path = dir.Write("image.rs232", content);
    const auto run = testsupport::RunProcess({"/usr/bin/sha256sum", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // sha256sum prints 64 hex digits and then the file name, so only the digits are compared.
    EXPECT_EQ(Sha256::FileHex(path), run.out.substr(0, 64));
    // A file that cannot be opened gives an empty string, which differs from the digest of an
    // empty file (e3b0...).
    EXPECT_EQ(Sha256::FileHex(dir.Path("missing")), "");
}

// A text stands for the whole span its precision leaves open: Start gives the first millisecond
// and End the last, so "13.5" runs from .500 to .599. Offsets are taken out to reach UTC, which
// can change the date: 01:30+02:00 is 23:30 the day before.
TEST(RecordIsoTime, ReadsWhatOperatorsWriteAndWritesOneForm)
{
    const struct {
        const char* text;
        const char* start;  // nullptr: not a time
        const char* end;
    } cases[] = {
        {"2026-12-15", "2026-12-15T00:00:00.000Z", "2026-12-15T23:59:59.999Z"},
        {"2026-12-15T07:16", "2026-12-15T07:16:00.000Z", "2026-12-15T07:16:59.999Z"},
        {"2026-12-15 07:16:13", "2026-12-15T07:16:13.000Z", "2026-12-15T07:16:13.999Z"},
        {"2026-12-15T07:16:13.5", "2026-12-15T07:16:13.500Z", "2026-12-15T07:16:13.599Z"},
        {"2026-12-15T07:16:13.123Z", "2026-12-15T07:16:13.123Z", "2026-12-15T07:16:13.123Z"},
        {"2026-12-15T01:30+02:00", "2026-12-14T23:30:00.000Z", "2026-12-14T23:30:59.999Z"},
        {"2026-12-31T23:00:00-0130", "2027-01-01T00:30:00.000Z", "2027-01-01T00:30:00.999Z"},
        {"2028-02-29", "2028-02-29T00:00:00.000Z", "2028-02-29T23:59:59.999Z"},
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
        {"2200-03-04T05:06:07.089Z", "2200-03-04T05:06:07.089Z", "2200-03-04T05:06:07.089Z"},
        {"1700-01-01", "1700-01-01T00:00:00.000Z", "1700-01-01T23:59:59.999Z"},
        // Past the clock's few centuries: refused, not wrapped round to another time.
        {"0987-03-04T05:06:07.089Z", nullptr, nullptr},
        {"9999-12-31", nullptr, nullptr},
        {"2026-02-29", nullptr, nullptr},
        {"2026-13-01", nullptr, nullptr},
        {"2026-12-15T24:00", nullptr, nullptr},
        {"2026-12-15T07", nullptr, nullptr},
        {"2026-12-15T07:16Zjunk", nullptr, nullptr},
        {"15.12.2026", nullptr, nullptr},
        {"yesterday", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto start = ParseIsoTime(c.text, TimeBound::Start);
        const auto end = ParseIsoTime(c.text, TimeBound::End);
        if (!c.start) {
            EXPECT_FALSE(start) << c.text;
            continue;
        }
        // Both optionals are dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(start && end) << c.text;
        EXPECT_EQ(FormatIsoTime(*start), c.start) << c.text;
        EXPECT_EQ(FormatIsoTime(*end), c.end) << c.text;
    }
    // Other databases hold times the clock cannot: any four-digit year is written, and past
    // them the year takes what digits it needs.
    EXPECT_EQ(FormatIsoMilliseconds(DaysFromCivil(987, 3, 4) * 86400000 + 89), "0987-03-04T00:00:00.089Z");
    // Days times 86,400,000 plus 1 is one millisecond past midnight.
    EXPECT_EQ(FormatIsoMilliseconds(DaysFromCivil(10000, 1, 2) * 86400000 + 1), "10000-01-02T00:00:00.001Z");
}

TEST(RecordPortName, PrefersTheBySocketLinkToTheDevice)
{
    testsupport::PtyPair device, other;
    TempDir links;
    // Two links lead to one device. The one ending in 1.1 is expected although it is made second,
    // so the answer follows the names and not the order of creation.
    std::filesystem::create_symlink(device.path(), links.Path("pci-0000:00:14.0-usb-0:1.2:1.0-port0"));
    std::filesystem::create_symlink(device.path(), links.Path("pci-0000:00:14.0-usb-0:1.1:1.0-port0"));
    std::filesystem::create_symlink("/no/such/device", links.Path("dangling"));

    EXPECT_EQ(StablePortName(device.path(), links.path()), links.Path("pci-0000:00:14.0-usb-0:1.1:1.0-port0"));
    // These come back unchanged: a device without a link, a name that is already a link (even
    // though the 1.1 link would win for its device), a missing path, a network address and a
    // Windows port name.
    const std::string asGiven[] = {other.path(), links.Path("pci-0000:00:14.0-usb-0:1.2:1.0-port0"),
                                   "/dev/no-such-port", "rfc2217://fixture-7:4001", "COM3"};
    for (const std::string& name : asGiven)
        EXPECT_EQ(StablePortName(name, links.path()), name);
    // Without a link folder the device path itself is the answer, not an error.
    EXPECT_EQ(StablePortName(device.path(), links.Path("missing-folder")), device.path());
}
