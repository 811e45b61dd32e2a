// The package reader on arbitrary bytes, through the same path an added package takes. The
// only failure it may show is the archive error the front end turns into "Load Package
// Error": no other exception, no crash, no allocation beyond what the input can back (the
// fuzzer's malloc limit catches a reader that trusts a count or a length).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <boost/archive/archive_exception.hpp>

#include "MemoryFile.h"
#include "upgradefile/UpgradePackage.h"

using namespace KelmorToolSet;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_package: %s\n", what);
    std::abort();
}

// A line would send every entry: none may be missing, and nothing read may be longer than
// the input that held it.
void CheckEntries(const UpgradeList& list, std::size_t inputSize)
{
    for (const UpgradeBufPtr& entry : list.Entries) {
        if (!entry)
            Fail("an entry is null");
        if (entry->Image.size() > inputSize || entry->Header.Data.size() > inputSize)
            Fail("an entry holds more bytes than the input");
    }
    // The shortest item, a reference to an entry already read, takes a few bytes.
    if (list.Entries.size() > inputSize / 4 + 1)
        Fail("more entries than the input can name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::MemoryFile file;
    file.Fill(data, size);
    UpgradeList list;
    try {
        const bool loaded = LoadPackage(file.Path(), list);
        if (loaded != !list.Entries.empty())
            Fail("the result does not say whether entries were loaded");
    } catch (const boost::archive::archive_exception&) {
        // The package error; what was read so far may stay in the list.
    }
    CheckEntries(list, size);
    return 0;
}
