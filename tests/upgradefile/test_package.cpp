// Reading .pck packages: our strict reader, checked against the serialization library itself
// wherever the library survives the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>

#include "BoostOracle.h"
#include "PackageFixture.h"
#include "support/TempDir.h"
#include "upgradefile/AddUpgradeFile.h"
#include "upgradefile/DataType.h"
#include "upgradefile/FileErrors.h"
#include "upgradefile/UpgradePackage.h"

using namespace KelmorToolSet;
using namespace packagetest;
using boost::archive::archive_exception;
using Code = archive_exception::exception_code;

namespace {

// Builds archives as text, loads them with LoadPackage and, where the library can take them, with
// the library-backed oracle, then compares the resulting entries or the exception's code and text.
// The Package fixture wraps both readers: its load helpers return entries, its failure helpers
// turn an archive_exception into a Failure value that can be compared. Malformed archives are
// mostly a valid one with a single field replaced, so a refusal points at that field. The later
// tests look at what a load leaves in a list that already had entries, when observers are told,
// and how AddUpgradeFile presents a failure.
std::string DataFile(const std::string& name)
{
    // PACKAGE_DATA_DIR must expand to a string when the tests are compiled; the slash is added
    // here.
    return std::string(PACKAGE_DATA_DIR) + "/" + name;
}

// Binary mode and stream buffer iterators keep each byte, blanks and line feeds included. A file
// that does not open gives an empty string instead of an error.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Changes the first match only, so the callers pass enough neighbouring text to hit the field they
// mean. Throws if the text is absent, which stops a case from running on an unedited archive.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("fixture has no \"" + from + "\"");
    return text.replace(at, from.size(), to);
}

std::string TextOf(Code code)
{
    return archive_exception(code).what();
}

// The outcome of a load as a plain value. The defaults, no_exception and an empty text, mean that
// nothing was thrown.
struct Failure {
    Code code = archive_exception::no_exception;
    std::string text;
};

// Counts list changes and ignores texts and events, so a test can tell how many times a load
// notified.
class CountingObserver : public Observer {
public:
    int changes = 0;
    void OnText(int32_t, const std::string&) override {}
    void OnEvent(int32_t, int32_t, int32_t) override {}
    void OnListChanged() override { ++changes; }
};

// GoogleTest makes a new fixture object for each test, so each gets its own temporary folder.
class Package : public ::testing::Test {
protected:
    // The name is fixed, so a second Write in the same test replaces the first archive. Load one
    // before writing the next.
    std::string Write(const std::string& archive) { return dir_.Write("p.pck", archive); }

    // Starts from an empty list and returns the entry pointers, which keep the entries alive after
    // the list is gone. The result of LoadPackage is not checked, because it is false for a valid
    // package without entries.
    std::vector<UpgradeBufPtr> LoadThroughOurs(const std::string& archive)
    {
        UpgradeList list;
        LoadPackage(Write(archive), list);
        return list.Entries;
    }

    // Takes the archive's bytes directly, while our reader needs a path and therefore a file.
    static std::vector<UpgradeBufPtr> LoadThroughLibrary(const std::string& archive)
    {
        UpgradeList list;
        OracleLoad(archive, list);
        return list.Entries;
    }

    // Anything but an archive_exception escapes and fails the test.
    Failure OurFailure(const std::string& archive, UpgradeList& list)
    {
        try {
            LoadPackage(Write(archive), list);
        } catch (const archive_exception& e) {
            // The text is copied into a std::string here, since the pointer from what() is not
            // valid once the exception is destroyed.
            return {e.code, e.what()};
        }
        return {};
    }
    // For callers that only want the error; the overload above lets them see what the load left in
    // the list.
    Failure OurFailure(const std::string& archive)
    {
        UpgradeList list;
        return OurFailure(archive, list);
    }

    // Use this only on input the library survives: a crash or a huge allocation inside it would
    // take the whole test run down.
    static Failure LibraryFailure(const std::string& archive)
    {
        try {
            LoadThroughLibrary(archive);
        } catch (const archive_exception& e) {
            return {e.code, e.what()};
        }
        return {};
    }

    TempDir dir_;
};

UpgradeBufPtr EntryWithExtremes()
{
    auto entry = std::make_shared<UpgradeBuf_ID>();
    // The image holds each byte value once, including NUL, blank and line feed, so a reader has to
    // go by the stored length and not by separators.
    for (int byte = 0; byte < 256; ++byte)
        entry->Image.push_back(static_cast<char>(byte));
    entry->Id = std::numeric_limits<int32_t>::min();
    entry->Header.DataType = 255;
    entry->Header.Scrambled = true;
    entry->Header.DataLength = std::numeric_limits<uint32_t>::max();
    // A single blank and a single line feed look like the archive's own separators, so a reader
    // that skips white space would lose them.
    entry->Header.Reserved = " ";
    entry->Header.Data = "\n";
    entry->Forced = true;
    return entry;  // every text empty but Reserved and Data
}

}  // namespace

TEST_F(Package, StoredPackagesLoadInOrderAndSharedThroughBothReaders)
{
    const std::vector<UpgradeBufPtr> two = BooterAndApp();
    UpgradeList list;
    // The true result matters here: LoadPackage returns false when the package has no entries.
    ASSERT_TRUE(LoadPackage(DataFile("two_entries_v3.pck"), list));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Get(0)->Header.DataType, DataTypeCode("BOOTER"));
    EXPECT_EQ(list.Get(0)->Id, 101);
    EXPECT_TRUE(list.Get(0)->Forced);
    EXPECT_EQ(list.Get(1)->Header.DataType, DataTypeCode("APP"));
    EXPECT_EQ(list.Get(1)->Id, 102);
    EXPECT_FALSE(list.Get(1)->Forced);
    EXPECT_EQ(DifferenceBetween(two, list.Entries), "");
    EXPECT_EQ(DifferenceBetween(two, LoadThroughLibrary(FileBytes(DataFile("two_entries_v3.pck")))), "");

    // The same list is used again, so a count of 3 also shows that the two earlier entries were
    // replaced and not added to.
    ASSERT_TRUE(LoadPackage(DataFile("shared_item_v3.pck"), list));
    ASSERT_EQ(list.Count(), 3u);
    // Get returns pointers, so this compares identity: the first and third places hold one object,
    // not two equal copies.
    EXPECT_EQ(list.Get(0), list.Get(2));
    EXPECT_NE(list.Get(0), list.Get(1));
    const std::vector<UpgradeBufPtr> shared{two[0], two[1], two[0]};
    EXPECT_EQ(DifferenceBetween(shared, list.Entries), "");
    EXPECT_EQ(DifferenceBetween(shared, LoadThroughLibrary(FileBytes(DataFile("shared_item_v3.pck")))), "");
}

TEST_F(Package, ValidStreamsLoadIdenticallyThroughBothReaders)
{
    const std::vector<UpgradeBufPtr> two = BooterAndApp();
    const UpgradeBufPtr extremes = EntryWithExtremes();
    // A copy, so that changing its Id leaves the entry in two, which other cases use, as it was.
    auto highest = std::make_shared<UpgradeBuf_ID>(*two[1]);
    highest->Id = std::numeric_limits<int32_t>::max();
    // The form's values are, in order, the library version, whether a reference starts on a new
    // line, and whether an item version is written. Empty braces take the defaults.
    struct Case {
        const char* name;
        std::vector<UpgradeBufPtr> items;
        ArchiveForm form;
    } const cases[] = {
        {"two entries", two, {}},
        {"no entries", {}, {}},
        {"shared, reference as the library writes it", {two[0], two[1], two[1], two[0]}, {}},
        {"shared, reference on a new line", {two[0], two[1], two[1], two[0]}, {3, true}},
        {"one entry three times", {two[0], two[0], two[0]}, {}},
        {"all byte values, empty texts, extreme numbers", {extremes, highest, extremes}, {}},
        // The library reads versions 1 and 2 of these classes exactly as version 3.
        {"library version 1", {two[0], two[1], two[0]}, {1}},
        {"library version 2", {two[0], two[1], two[0]}, {2, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = BuildPackage(c.items, c.form);
        // The library is asked first: if it disagrees with the items, the fixture's archive is
        // wrong, and the check of our reader below proves nothing.
        EXPECT_EQ(DifferenceBetween(c.items, LoadThroughLibrary(archive)), "");
        EXPECT_EQ(DifferenceBetween(c.items, LoadThroughOurs(archive)), "");
        // Neither reader needs the final line feed.
        EXPECT_EQ(DifferenceBetween(c.items, LoadThroughOurs(archive.substr(0, archive.size() - 1))), "");
    }
}

TEST_F(Package, TheLibrarysOwnCurrentArchivesAreUnsupported)
{
    // The fixtures' layout is the library's: at its own version (with the item version that
    // versions above 3 add) the builder writes byte for byte what the library writes.
    const std::vector<UpgradeBufPtr> two = BooterAndApp();
    UpgradeList list;
    // The repeated entry makes the library write a reference to an object already stored, so the
    // comparison covers that form too.
    list.Entries = {two[0], two[1], two[0]};
    const std::string own = OracleSave(list);
    // Taken from the library at run time, so the comparison still holds when the library moves to
    // another version.
    const unsigned libraryVersion = boost::archive::BOOST_ARCHIVE_VERSION();
    EXPECT_EQ(own, BuildPackage(list.Entries, {libraryVersion, false, true}));

    const Failure failure = OurFailure(own);
    EXPECT_EQ(failure.code, archive_exception::unsupported_version);
    EXPECT_EQ(failure.text, "unsupported version");
}

TEST_F(Package, VersionAboveThreeIsUnsupported)
{
    // The library itself reads version 4 and up as long as it knows the version.
    const std::vector<UpgradeBufPtr> two = BooterAndApp();
    // 4 is the first version past our limit and 65535 the largest that fits in 16 bits.
    for (unsigned version : {4u, 5u, 17u, 65535u})
        for (bool itemVersion : {false, true}) {
            SCOPED_TRACE(version);
            const Failure failure = OurFailure(BuildPackage(two, {version, false, itemVersion}));
            EXPECT_EQ(failure.code, archive_exception::unsupported_version);
            EXPECT_EQ(failure.text, "unsupported version");
        }
}

TEST_F(Package, ForeignFilesAndBrokenHeadersFailAsTheLibraryFails)
{
    // The image starts with the letters DLINFO, so reading the signature's length as a number
    // fails at once, giving a stream error and not a bad signature.
    Rs232Header record;
    record.SetHeader("KELMOR", "BOX", "HW", "V1", "1", "APP", "");
    record.Data = "payload";
    const std::string two = BuildPackage(BooterAndApp());
    // A signature is stored as its length and its text; "serialization::archive" has 22
    // characters. A readable text that differs gives invalid_signature: "5 hello" does, and so
    // does a length of 30, which takes in 8 characters after the real signature. Input that cannot
    // be read as the expected number, such as version x or 65536, one past the 16-bit maximum,
    // gives input_stream_error.
    struct Case {
        const char* name;
        std::string bytes;
        Code code;
    } const cases[] = {
        {"empty file", "", archive_exception::input_stream_error},
        {"words", "hello world\n", archive_exception::input_stream_error},
        {"an .rs232 image", record.BuildImage(), archive_exception::input_stream_error},
        {"short other signature", "5 hello 3 0 0 0 0 0\n", archive_exception::invalid_signature},
        {"misspelt signature", Replaced(two, "archive 3", "archivX 3"), archive_exception::invalid_signature},
        {"longer signature length", Replaced(two, "22 ", "30 "), archive_exception::invalid_signature},
        {"no version", "22 serialization::archive", archive_exception::input_stream_error},
        {"version not a number", "22 serialization::archive x 0 0", archive_exception::input_stream_error},
        {"version beyond 16 bits", Replaced(two, "archive 3", "archive 65536"), archive_exception::input_stream_error},
        {"version above the library's own", BuildPackage(BooterAndApp(), {65535, false, true}),
         archive_exception::unsupported_version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure ours = OurFailure(c.bytes);
        const Failure library = LibraryFailure(c.bytes);
        // The table pins the code and the library confirms it, so a change in either one shows up
        // by itself.
        EXPECT_EQ(ours.code, c.code);
        EXPECT_EQ(ours.code, library.code);
        EXPECT_EQ(ours.text, library.text);
    }
}

TEST_F(Package, EveryTruncationIsAnArchiveErrorAndLeavesOnlyWholeEntries)
{
    const std::vector<UpgradeBufPtr> two = BooterAndApp();
    // The third item is the first again, so the cuts also fall inside a reference to a stored
    // object.
    const std::vector<UpgradeBufPtr> items{two[0], two[1], two[0]};
    const std::string archive = BuildPackage(items);
    const std::size_t headerEnd = ArchiveHead().size();
    // A marker entry: if it is still there after a failed load, the list was not touched.
    const UpgradeBufPtr before = MakeEntry("LOADER", "x", 7, false, "before.rs232");

    // The last cut tried is size - 2. Cutting only the final line feed, at size - 1, leaves an
    // archive that still loads, so it is not a truncation error. For 100 characters the loop runs
    // from 0 to 98.
    for (std::size_t cut = 0; cut + 1 < archive.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string truncated = archive.substr(0, cut);
        UpgradeList list;
        list.Entries = {before};
        const Failure ours = OurFailure(truncated, list);
        ASSERT_NE(ours.code, archive_exception::no_exception);
        // Beyond its header the library leaks half-read entries, so it is asked only there;
        // everywhere after it, too, reports a stream error.
        if (cut <= headerEnd)
            EXPECT_EQ(ours.code, LibraryFailure(truncated).code);
        else
            EXPECT_EQ(ours.code, archive_exception::input_stream_error);

        // Two outcomes are allowed: the marker is still the only entry, or the list holds the
        // first few items complete, possibly none. A half-read entry or an empty place fits
        // neither.
        const bool untouched = list.Entries.size() == 1 && list.Entries[0] == before;
        // The size check must come first: with more entries than items, the iterator below would
        // run past the end.
        const bool wholePrefix =
            list.Entries.size() < items.size() &&
            DifferenceBetween({items.begin(), items.begin() + list.Entries.size()}, list.Entries).empty();
        EXPECT_TRUE(untouched || wholePrefix) << list.Entries.size() << " entries";
    }
}

TEST_F(Package, MalformedContentIsRefusedWithTheLibrarysCodes)
{
    // The library crashes, runs out of memory, or loads a null or inconsistent entry on most
    // of these, so only our reader is asked.
    const std::vector<UpgradeBufPtr> two = BooterAndApp();
    const std::string valid = BuildPackage(two);
    const std::string shared = BuildPackage({two[0], two[1], two[0]});
    // Everything before the count: the four zeros are the tracking and version fields of the list
    // and of its sequence. Cases built on it then write the count, the shared pointer's tracking
    // and version, the class id, the entry's tracking and version, and the object id.
    const std::string list = ArchiveHead() + " 0 0 0 0 ";
    // Object id 0, the image's length and a blank. With the leading line feed this matches the
    // first entry's image length and not some other number.
    const std::string firstImage = "\n0 " + std::to_string(two[0]->Image.size()) + " ";
    const std::string booterData = " " + std::to_string(two[0]->Header.Data.size()) + " boot";
    const std::string bodyAfterFirst = EntryBody(*two[0], true) + "\n";
    constexpr Code kStream = archive_exception::input_stream_error;
    constexpr Code kClass = archive_exception::unregistered_class;
    // Numbers sit just past their type's limit where they can: 18446744073709551616 is 2^64,
    // 4294967296 is 2^32, 2147483648 is 2^31. A class id that fits in 16 bits but names no entry
    // class gives unregistered_class, while 70000 does not fit and is a stream error. In " 0 1 3 1
    // 0", the fields are the pointer's tracking and version, class id 3, and the entry's tracking
    // and version; each such case changes one of them.
    struct Case {
        const char* name;
        std::string archive;
        Code code;
    } const cases[] = {
        {"null item", list + "1 0 1 -1\n", kStream},
        {"null item after an entry", Replaced(shared, " 3 0\n", " -1\n"), kStream},
        {"unknown class id for a new entry", list + "1 0 1 4 1 0\n0" + bodyAfterFirst, kClass},
        {"class id of the list", list + "1 0 1 0 1 0\n0" + bodyAfterFirst, kClass},
        {"class id far beyond", list + "1 0 1 32767 1 0\n0" + bodyAfterFirst, kClass},
        {"header's class id on a later item", Replaced(valid, " 3\n1", " 4\n1"), kClass},
        {"class id beyond 16 bits", list + "1 0 1 70000 1 0\n0" + bodyAfterFirst, kStream},
        {"huge count", Replaced(valid, " 0 0 0 0 2", " 0 0 0 0 18446744073709551615"), kStream},
        {"count beyond 64 bits", Replaced(valid, " 0 0 0 0 2", " 0 0 0 0 18446744073709551616"), kStream},
        {"count of four billion", Replaced(valid, " 0 0 0 0 2", " 0 0 0 0 4000000000"), kStream},
        {"count one too many", Replaced(valid, " 0 0 0 0 2", " 0 0 0 0 3"), kStream},
        {"huge image length", Replaced(valid, firstImage, "\n0 99999999999 "), kStream},
        {"largest image length", Replaced(valid, firstImage, "\n0 18446744073709551615 "), kStream},
        // Taken at its word, this length would wrap a position round onto the blank before the Id.
        {"image length that wraps round", Replaced(valid, firstImage + two[0]->Image, "\n0 18446744073709551615"),
         kStream},
        {"image length just past the end", Replaced(valid, firstImage, "\n0 " + std::to_string(valid.size()) + " "),
         kStream},
        {"huge payload length", Replaced(valid, booterData, " 4294967296 boot"), kStream},
        {"negative length", Replaced(valid, firstImage, "\n0 -1 "), kStream},
        {"data type above 255", Replaced(valid, " 6 7 R", " 256 7 R"), kStream},
        {"forced flag 2", Replaced(valid, ".rs232 0\n", ".rs232 2\n"), kStream},
        {"scrambled flag 2", Replaced(valid, " 0 8 19 ", " 2 8 19 "), kStream},
        {"id above int32", Replaced(valid, " 101 0 0 ", " 2147483648 0 0 "), kStream},
        {"id below int32", Replaced(valid, " 101 0 0 ", " -2147483649 0 0 "), kStream},
        {"data length above uint32", Replaced(valid, " 0 8 19 ", " 0 4294967296 19 "), kStream},
        {"negative data length", Replaced(valid, " 0 8 19 ", " 0 -8 19 "), kStream},
        {"list tracked", Replaced(valid, "archive 3 0 0", "archive 3 1 0"), kStream},
        {"list version 1", Replaced(valid, "archive 3 0 0", "archive 3 0 1"), kStream},
        {"sequence version 5", Replaced(valid, "archive 3 0 0 0 0", "archive 3 0 0 0 5"), kStream},
        {"shared pointer version 0", Replaced(valid, " 0 1 3 1 0\n", " 0 0 3 1 0\n"), kStream},
        {"shared pointer tracked", Replaced(valid, " 0 1 3 1 0\n", " 1 1 3 1 0\n"), kStream},
        {"entry untracked", Replaced(valid, " 0 1 3 1 0\n", " 0 1 3 0 0\n"), kStream},
        {"entry version 1", Replaced(valid, " 0 1 3 1 0\n", " 0 1 3 1 1\n"), kStream},
        {"header version 1", Replaced(valid, " 101 0 0 ", " 101 0 1 "), kStream},
        {"first object id 1", Replaced(valid, "3 1 0\n0", "3 1 0\n1"), kStream},
        {"object id skipped", Replaced(valid, " 3\n1", " 3\n5"), kStream},
        {"library version 0", Replaced(valid, "archive 3", "archive 0"), kStream},
        {"negative library version", Replaced(valid, "archive 3", "archive -1"), kStream},
        {"text after the list", valid + "x", kStream},
        {"an entry more than counted", Replaced(shared, " 0 0 0 0 3", " 0 0 0 0 2"), kStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure ours = OurFailure(c.archive);
        EXPECT_EQ(ours.code, c.code);
        EXPECT_EQ(ours.text, TextOf(c.code));
    }
}

TEST_F(Package, LoadingReplacesTheEntriesAndNotifiesOnceTheyChange)
{
    const std::vector<UpgradeBufPtr> two = BooterAndApp();
    const UpgradeBufPtr before = MakeEntry("LOADER", "x", 7, false, "before.rs232");
    UpgradeList list;
    CountingObserver observer;
    list.AddObserver(&observer);

    // Assigning Entries directly does not notify, as the count of 1 after the load shows, so the
    // counter sees only what LoadPackage does.
    list.Entries = {before};
    EXPECT_TRUE(LoadPackage(Write(BuildPackage(two)), list));
    EXPECT_EQ(DifferenceBetween(two, list.Entries), "");
    EXPECT_EQ(observer.changes, 1);

    list.Entries = {before};
    // False means that no entries were loaded, not that the load failed: the old entry is gone and
    // the observer was told.
    EXPECT_FALSE(LoadPackage(Write(BuildPackage({})), list));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(observer.changes, 2);

    // Refused before the count: the list stays as it was.
    list.Entries = {before};
    // Version 4 is refused in the header and the missing file before any byte is read; neither
    // load may notify.
    EXPECT_THROW(LoadPackage(Write(BuildPackage(two, {4})), list), archive_exception);
    EXPECT_THROW(LoadPackage(dir_.Path("missing.pck"), list), archive_exception);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Get(0), before);
    EXPECT_EQ(observer.changes, 2);

    // Refused in the second entry: the first, complete, stays; no empty place for the second.
    const std::string archive = BuildPackage(two);
    // Dropping 20 characters cuts into the second entry, after the first has been read whole.
    EXPECT_THROW(LoadPackage(Write(archive.substr(0, archive.size() - 20)), list), archive_exception);
    EXPECT_EQ(DifferenceBetween({two[0]}, list.Entries), "");
    // The list did change, so observers are told even though the load ends in an exception.
    EXPECT_EQ(observer.changes, 3);
}

TEST_F(Package, AFileThatCannotBeReadFailsAsTheLibraryFailsOnIt)
{
    UpgradeList list;
    // One path names no file, the other is the temporary folder itself.
    for (const std::string& path : {dir_.Path("missing.pck"), dir_.path()}) {
        SCOPED_TRACE(path);
        Failure library;
        try {
            OracleLoadFile(path, list);
        } catch (const archive_exception& e) {
            library = {e.code, e.what()};
        }
        // If the library did not fail, there would be no code and text to hold our reader to, so
        // the test stops here.
        ASSERT_NE(library.code, archive_exception::no_exception);
        try {
            LoadPackage(path, list);
            ADD_FAILURE() << "loaded";
        } catch (const archive_exception& e) {
            EXPECT_EQ(e.code, library.code);
            EXPECT_EQ(e.what(), library.text);
        }
    }
}

TEST_F(Package, AddSequenceShowsThePackageErrorOnlyForPackagePaths)
{
    // Well formed up to its signature, so the error is "invalid signature" and can be told from
    // the common stream error.
    const std::string garbage = "5 hello 3 0 0 0 0 0\n";
    const std::string libraryMessage = LibraryFailure(garbage).text;
    ASSERT_EQ(libraryMessage, "invalid signature");
    const std::string validPackage = BuildPackage(BooterAndApp());
    // A folder with a package's name, holding an .rs232 file: the case below expects the package
    // error for it, so the ending of the file name alone does not decide. It must exist before the
    // file is written into it.
    std::filesystem::create_directory(dir_.Path("upd.pck"));
    struct Case {
        const char* name;
        std::string content;
        // The position of the first entry added, or -1 if none was. An empty package gives -1 with
        // no caption or message, as it is not an error.
        int index;
        std::string caption;
        std::string message;
    } const cases[] = {
        {"x.pck", garbage, -1, kLoadPackageError, libraryMessage},
        {"x.bin", garbage, -1, kOpenRs232Error, kInvalidRs232File},
        {"upd.pck/a.rs232", garbage, -1, kLoadPackageError, libraryMessage},
        {"v4.pck", BuildPackage(BooterAndApp(), {4}), -1, kLoadPackageError, "unsupported version"},
        {"cut.bin", validPackage.substr(0, 100), -1, kOpenRs232Error, kInvalidRs232File},
        {"cut.pck", validPackage.substr(0, 100), -1, kLoadPackageError, "input stream error"},
        {"empty.pck", BuildPackage({}), -1, "", ""},
        {"two.pck", validPackage, 0, "", ""},
        {"two.bin", validPackage, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeList list;
        const AddResult result = AddUpgradeFile(list, dir_.Write(c.name, c.content));
        EXPECT_EQ(result.index, c.index);
        EXPECT_EQ(result.caption, c.caption);
        EXPECT_EQ(result.message, c.message);
        // The x.bin and two.bin cases belong together: content decides whether a file loads, while
        // the path decides which error is shown when it does not.
        if (result.Added()) {
            EXPECT_TRUE(result.fromPackage);
            EXPECT_EQ(DifferenceBetween(BooterAndApp(), list.Entries), "");
        }
    }
}
