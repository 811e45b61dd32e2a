// Writes the seed corpora of the fuzz targets: fuzz_make_seeds <corpus dir> <stored packages dir>.
// Each seed is a small input that reaches deep into one reader: valid files, packages and
// whole receiver conversations, and a few of their usual breakages.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BoostOracle.h"
#include "LineScript.h"
#include "PackageFixture.h"
#include "engine/FrameCodec.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/Rs232Header.h"

using namespace KelmorToolSet;
using namespace KelmorToolSet::Rs232Layout;
namespace fs = std::filesystem;

namespace {

// Set by main before the first seed is written; Seed and PackageSeeds build their paths from it.
fs::path corpus;

void Seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path dir = corpus / target;
    fs::create_directories(dir);
    // Binary mode keeps newline bytes as they are, and truncation lets a rerun replace an older,
    // longer seed completely.
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same count and seed give the same bytes on each run, since the standard fixes the output of
// mt19937; the low eight bits of each draw become one byte.
std::string RandomBytes(std::size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string Image(const std::string& manu, const std::string& machine, const std::string& payload)
{
    Rs232Header header;
    header.SetHeader(manu, machine, "HW 2.1", "V1.2.3", "7", "APP", "R");
    header.Data = payload;
    return header.BuildImage();
}

// Recomputes both CRCs after the header or payload bytes were changed by hand.
std::string Resealed(std::string image)
{
    // The payload CRC is stored first, so that the header CRC computed after it covers the new
    // value wherever the two ranges overlap.
    ByteBuffer crc;
    AppendBigEndian32(crc, Crc32(image.data() + kHeaderSize, image.size() - kHeaderSize));
    image.replace(kPayloadCrc, 4, crc);
    // AppendBigEndian32 adds to the end, so without this the second replace would insert eight
    // bytes and shift the image.
    crc.clear();
    AppendBigEndian32(crc, Crc32(image.data(), kHeaderInfoSize));
    image.replace(kHeaderCrc, 4, crc);
    return image;
}

void Rs232Seeds()
{
    // The explicit length keeps what follows the embedded NUL: 8 bytes of text, 3 control bytes
    // and 6 more of text make 17.
    const std::string valid = Image("KELMOR", "DVB-S2 BOX", std::string("payload \x02\n\x00 bytes", 17));
    Seed("fuzz_rs232", "valid", valid);
    Seed("fuzz_rs232", "empty_payload", Image("KELMOR", "BOX", ""));
    Seed("fuzz_rs232", "blank_forces", Image("BLANK_", "BLANK_", "x"));
    std::string scrambled = valid;
    for (std::size_t i = kSoftwareVer; i < kSoftwareVer + kSoftwareVerWidth; ++i)
        scrambled[i] = static_cast<char>(~scrambled[i]);
    // The marker tells a reader that the version field is stored inverted. Resealed then brings
    // the CRCs in line with the edited bytes, so the seed gets past the CRC checks.
    scrambled[kScrambleMarker] = static_cast<char>(0xFF);
    Seed("fuzz_rs232", "scrambled_version", Resealed(scrambled));
    // Only the last payload byte changes and the image is not resealed, so the stored payload CRC
    // is stale.
    std::string badPayload = valid;
    badPayload.back() ^= 1;
    Seed("fuzz_rs232", "bad_payload_crc", badPayload);
    // 60 bytes end inside the 82-byte header.
    Seed("fuzz_rs232", "header_only_part", valid.substr(0, 60));
}

void FrameSeeds()
{
    Seed("fuzz_frame", "download_request", BuildFrame(DownloadRequest, ""));
    // The first two bytes are the length and the next four the offset, both big-endian: 256 bytes
    // at offset 512.
    Seed("fuzz_frame", "data_request", BuildFrame(DataRequest, std::string("\x01\x00\x00\x00\x02\x00", 6)));
    Seed("fuzz_frame", "status_ok", BuildFrame(StatusText, "Upgrade OK!"));
    Seed("fuzz_frame", "progress", BuildFrame(WriteProgress, std::string("\0\0\0\x32", 4)));
    Seed("fuzz_frame", "header", BuildFrame(HeaderForced, Image("KELMOR", "BOX", "p").substr(0, kHeaderInfoSize)));
    Seed("fuzz_frame", "largest", BuildFrame(StatusText, RandomBytes(kMaxFramePayload, 3)));
    std::string badCrc = BuildFrame(StatusText, "Upgrade Failure!");
    badCrc[5] ^= 0x40;
    Seed("fuzz_frame", "bad_crc", badCrc);
}

// Needs the fuzz_package directory to exist already, because copy_file creates no directories.
// Overwriting is asked for since copy_file would otherwise throw on a second run into the same
// corpus.
void PackageSeeds(const fs::path& storedPackages)
{
    for (const auto& stored : fs::directory_iterator(storedPackages))
        if (stored.path().extension() == ".pck")
            fs::copy_file(stored.path(), corpus / "fuzz_package" / stored.path().filename(),
                          fs::copy_options::overwrite_existing);
    const std::vector<UpgradeBufPtr> two = packagetest::BooterAndApp();
    Seed("fuzz_package", "empty_list", packagetest::BuildPackage({}));
    Seed("fuzz_package", "shared_newline", packagetest::BuildPackage({two[0], two[1], two[1], two[0]}, {3, true}));
    Seed("fuzz_package", "version_1", packagetest::BuildPackage({two[1], two[0]}, {1}));
    UpgradeList list;
    list.Entries = {two[0], two[1], two[0]};
    // Written by the serialization library itself in its current version, which the differential
    // target expects the package reader to refuse.
    Seed("fuzz_package", "library_current", packagetest::OracleSave(list));

    // The differential target reads its bytes as choices; any bytes make a valid archive.
    for (uint32_t seed : {1u, 2u, 3u, 4u})
        Seed("fuzz_package_diff", "choices_" + std::to_string(seed), RandomBytes(64u << seed, seed));
}

// Builds the six-byte payload with the length ahead of the offset, the reverse of the parameter
// order. Offset 400 with length 100 becomes 00 64 00 00 01 90.
std::string DataRequestFrame(uint32_t offset, uint16_t length)
{
    std::string payload;
    payload.push_back(static_cast<char>(length >> 8));
    payload.push_back(static_cast<char>(length & 0xFF));
    AppendBigEndian32(payload, offset);
    return BuildFrame(DataRequest, payload);
}

std::string ProgressFrame(uint8_t percent)
{
    // The length of 3 is needed because a plain literal starting with a NUL would make an empty
    // string; the percentage is the fourth byte.
    return BuildFrame(WriteProgress, std::string("\0\0\0", 3) + static_cast<char>(percent));
}

// Flag, later-offer read / 4, gap byte, then the receiver's bytes (raw images put theirs first).
std::string LineInput(uint8_t flags, uint8_t laterOffer, uint8_t gaps, const std::string& receiver)
{
    // The braces make a string of exactly three characters, zeros included. The casts are
    // required, as uint8_t to char is a narrowing conversion inside braces.
    return std::string{static_cast<char>(flags), static_cast<char>(laterOffer), static_cast<char>(gaps)} + receiver;
}

// Builds a complete conversation: boot text, a download request, one data request per block,
// progress and the final result. blockSize must not be zero, or the offset loop would never end.
std::string WholeTransfer(uint32_t payloadSize, uint16_t blockSize, bool shuffled)
{
    std::vector<uint32_t> offsets;
    for (uint32_t offset = 0; offset < payloadSize; offset += blockSize)
        offsets.push_back(offset);
    // A fixed generator keeps the shuffled order the same from run to run with the same standard
    // library.
    if (shuffled)
        std::shuffle(offsets.begin(), offsets.end(), std::mt19937(7));
    std::string bytes = "Boot loader\r\n" + BuildFrame(DownloadRequest, "");
    // The last block is cut to what is left: 3000 bytes in blocks of 512 give six requests, the
    // last for 440 bytes at offset 2560.
    for (uint32_t offset : offsets)
        bytes += DataRequestFrame(offset, static_cast<uint16_t>(std::min<uint32_t>(blockSize, payloadSize - offset)));
    return bytes + ProgressFrame(50) + "Writing\r\n" + ProgressFrame(100) + BuildFrame(StatusText, "Upgrade OK!");
}

void LineSeeds()
{
    // The first three are alternative values of the low two bits, so they must not be combined
    // with each other; the rest are single bits that can be added to any of them.
    constexpr uint8_t kSmall = 1, kLarge = 2, kRaw = 3, kSeal = 0x04, kStop = 0x08, kLater = 0x10, kRate = 0x20;
    Seed("fuzz_line", "whole_transfer", LineInput(kSmall | kSeal, 0, 0, WholeTransfer(300, 100, false)));
    Seed("fuzz_line", "shuffled_with_gaps", LineInput(kLarge | kSeal, 0, 0x27, WholeTransfer(3000, 512, true)));
    Seed("fuzz_line", "empty_payload_failure",
         LineInput(0, 0, 0,
                   BuildFrame(DownloadRequest, "") + DataRequestFrame(0, 0) +
                       BuildFrame(StatusText, "Flash write error: Upgrade Failure!")));
    // Probes the edges of 300 bytes, the size whole_transfer requests with the same kSmall: one
    // byte past the end, one byte too many, an offset whose 32-bit sum with the length wraps to 1,
    // then the last byte and an empty block at the end. Data request and progress payloads shorter
    // than usual follow.
    Seed("fuzz_line", "requests_outside",
         LineInput(kSmall | kStop, 0, 0,
                   DataRequestFrame(300, 1) + DataRequestFrame(0, 301) + DataRequestFrame(0xFFFFFFFF, 2) +
                       DataRequestFrame(299, 1) + DataRequestFrame(300, 0) + BuildFrame(DataRequest, std::string("\x01\x00\x00", 3)) +
                       BuildFrame(WriteProgress, "\x01\x02") + BuildFrame(0x7E, "other") +
                       BuildFrame(StatusText, "text only")));
    const std::string shortImage = Image("KELMOR", "BOX", "p").substr(0, 60);
    // A single count byte precedes the raw image, so its length has to stay below 256. At 60 bytes
    // it has no whole header, so WriteChecker::Offer records nothing that may be sent.
    Seed("fuzz_line", "short_image",
         LineInput(kRaw, 0, 0,
                   static_cast<char>(shortImage.size()) + shortImage + BuildFrame(DownloadRequest, "") +
                       DataRequestFrame(0, 0)));
    // The 10 stands for read 40, as the field holds a quarter of the read number. The filler text
    // puts receiver bytes ahead of the download request.
    Seed("fuzz_line", "later_offer",
         LineInput(kSmall | kSeal | kLater | kRate, 10, 0,
                   "waiting....................................................." + BuildFrame(DownloadRequest, "") +
                       DataRequestFrame(0, 500) + DataRequestFrame(400, 100) + BuildFrame(StatusText, "Upgrade OK!")));
    Seed("fuzz_line", "silent_after_result",
         LineInput(kSmall | kSeal, 0, 0x82,
                   BuildFrame(StatusText, "Upgrade OK!") + "idle now\n" + BuildFrame(DownloadRequest, "") +
                       BuildFrame(StatusText, "Upgrade OK!")));
    Seed("fuzz_line", "garbage", LineInput(kSmall, 0, 0x13, RandomBytes(400, 5)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus dir> <stored packages dir>\n");
        return 2;
    }
    corpus = argv[1];
    Rs232Seeds();
    FrameSeeds();
    fs::create_directories(corpus / "fuzz_package");
    // A missing packages directory makes directory_iterator throw, which ends the program here
    // with the .rs232 and frame seeds already written.
    PackageSeeds(argv[2]);
    LineSeeds();
    return 0;
}
