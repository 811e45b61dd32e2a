// Our package reader against the serialization library's own, on valid archives only (the
// library crashes or leaks on many broken ones): the fuzz bytes choose the entries (any bytes
// in every text, any numbers), how positions share them, the archive's version and the white
// space around it, and the fixture builder writes the archive as the library lays it out.
// Both readers must load exactly the entries written, with the same sharing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <fuzzer/FuzzedDataProvider.h>

#include "BoostOracle.h"
#include "MemoryFile.h"
#include "PackageFixture.h"
#include "upgradefile/UpgradePackage.h"

using namespace KelmorToolSet;
using boost::archive::archive_exception;

namespace {

constexpr std::size_t kMaxPositions = 8;
constexpr std::size_t kMaxText = 64;
constexpr std::size_t kMaxImage = 600;

[[noreturn]] void Fail(const std::string& what, const std::string& archive)
{
    std::fprintf(stderr, "fuzz_package_diff: %s\narchive (%zu bytes):\n%s\n", what.c_str(), archive.size(),
                 archive.c_str());
    std::abort();
}

UpgradeBufPtr ConsumeEntry(FuzzedDataProvider& in)
{
    auto entry = std::make_shared<UpgradeBuf_ID>();
    Rs232Header& header = entry->Header;
    entry->Image = in.ConsumeRandomLengthString(kMaxImage);
    entry->Id = in.ConsumeIntegral<int32_t>();
    header.ManuDes = in.ConsumeRandomLengthString(kMaxText);
    header.MachineDes = in.ConsumeRandomLengthString(kMaxText);
    header.HardwareVer = in.ConsumeRandomLengthString(kMaxText);
    header.SoftwareVer = in.ConsumeRandomLengthString(kMaxText);
    header.SubVer = in.ConsumeRandomLengthString(kMaxText);
    header.DataType = in.ConsumeIntegral<uint8_t>();
    header.Reserved = in.ConsumeRandomLengthString(kMaxText);
    header.Data = in.ConsumeRandomLengthString(kMaxImage);
    header.Scrambled = in.ConsumeBool();
    header.DataLength = in.ConsumeIntegral<uint32_t>();
    header.FileName = in.ConsumeRandomLengthString(kMaxText);
    entry->Path = in.ConsumeRandomLengthString(kMaxText);
    entry->Forced = in.ConsumeBool();
    return entry;
}

// Each position names an entry met before or a new one.
std::vector<UpgradeBufPtr> ConsumeItems(FuzzedDataProvider& in)
{
    std::vector<UpgradeBufPtr> distinct;
    std::vector<UpgradeBufPtr> items(in.ConsumeIntegralInRange<std::size_t>(0, kMaxPositions));
    for (UpgradeBufPtr& item : items) {
        const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, distinct.size());
        if (pick == distinct.size())
            distinct.push_back(ConsumeEntry(in));
        item = distinct[pick];
    }
    return items;
}

// White space as both readers skip it before a number.
std::string ConsumeWhiteSpace(FuzzedDataProvider& in)
{
    static const char kBlanks[] = " \t\n\v\f\r";
    std::string run(in.ConsumeIntegralInRange<std::size_t>(0, 3), ' ');
    for (char& c : run)
        c = kBlanks[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kBlanks - 2)];
    return run;
}

std::vector<UpgradeBufPtr> LoadThroughLibrary(const std::string& archive)
{
    UpgradeList list;
    try {
        packagetest::OracleLoad(archive, list);
    } catch (const archive_exception& e) {
        Fail(std::string("the library refused a valid archive: ") + e.what(), archive);
    }
    return list.Entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::MemoryFile file;
    FuzzedDataProvider in(data, size);

    packagetest::ArchiveForm form;
    // Versions 1 to 3 are ours to read; the library's own, current one we must refuse.
    const bool current = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    form.libraryVersion = current ? boost::archive::BOOST_ARCHIVE_VERSION() : in.ConsumeIntegralInRange<unsigned>(1, 3);
    form.writeItemVersion = current;
    form.referenceOnNewLine = in.ConsumeBool();
    const std::string before = ConsumeWhiteSpace(in);
    const std::string after = ConsumeWhiteSpace(in);
    const std::vector<UpgradeBufPtr> items = ConsumeItems(in);
    const std::string archive = before + packagetest::BuildPackage(items, form) + after;

    const std::string libraryDifference = packagetest::DifferenceBetween(items, LoadThroughLibrary(archive));
    if (!libraryDifference.empty())
        Fail("the library loads something else: " + libraryDifference, archive);

    file.Fill(archive.data(), archive.size());
    UpgradeList ours;
    try {
        LoadPackage(file.Path(), ours);
    } catch (const archive_exception& e) {
        if (current && e.code == archive_exception::unsupported_version)
            return 0;
        Fail(std::string("our reader refused a valid archive: ") + e.what(), archive);
    }
    if (current)
        Fail("our reader took an archive of a version it does not know", archive);
    const std::string ourDifference = packagetest::DifferenceBetween(items, ours.Entries);
    if (!ourDifference.empty())
        Fail("our reader loads something else: " + ourDifference, archive);
    return 0;
}
