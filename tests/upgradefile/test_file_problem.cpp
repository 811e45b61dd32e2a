// Why a file did not load, in a person's words: the reason the add sequence gives beside the
// window's exact texts, and the one sentence every front end prints from it.
#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <filesystem>

#include "upgradefile/PackageFixture.h"
#include "support/TempDir.h"
#include "upgradefile/AddUpgradeFile.h"
#include "upgradefile/FileErrors.h"
#include "upgradefile/FileProblem.h"
#include "upgradefile/Rs232Header.h"

using namespace KelmorToolSet;
using boost::archive::archive_exception;

namespace {

// Feeds broken, misnamed, missing and empty files to AddUpgradeFile, compares the caption, message
// and reason that come back, and hands the same result to FileProblem to check the printed
// sentence. Two further tests take the ends of that path alone: FileProblem with hand-made
// results, and UpgradeList::Add, whose exceptions carry the reason as a FileDetail. The tests
// share no state, so their order does not matter.
std::string ValidImage(std::size_t size)
{
    Rs232Header record;
    record.SetHeader("ACME", "BOX", "HW1", "V1", "1", "APP", "");
    // BuildImage puts an 82-byte header before the data, so size 1000 gives 1082 bytes; the cut
    // and flip positions below count on that.
    record.Data.assign(size, '\x5A');
    return record.BuildImage();
}

// Inverting all eight bits changes the byte whatever it was and keeps the length. The index must
// be below the size, as operator[] does not check it.
std::string Flipped(std::string bytes, std::size_t at)
{
    bytes[at] = static_cast<char>(~bytes[at]);
    return bytes;
}

// Edits the first match only. A missing text throws, since a case that silently kept the valid
// package would test nothing.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("fixture has no \"" + from + "\"");
    return text.replace(at, from.size(), to);
}

std::string LibraryText(archive_exception::exception_code code)
{
    return archive_exception(code).what();
}

}  // namespace

// Every kind of refused file: the window's caption and message stay exactly what they were,
// and the reason says what is wrong with this file, whichever reading recognised it.
TEST(FileProblem, ReasonSaysWhatIsWrongWhileTheWindowTextsStay)
{
    TempDir dir;
    const std::string image = ValidImage(1000);
    const std::string package = packagetest::BuildPackage(packagetest::BooterAndApp());
    // The folder case has no bytes, so the loop writes nothing and its name resolves to this
    // directory.
    std::filesystem::create_directory(dir.Path("folder.rs232"));
    const std::string stream = LibraryText(archive_exception::input_stream_error);
    struct Case {
        std::string name;
        std::string bytes;  // none written for "missing" and the folder
        std::string caption, message;
        std::string reasonStart;
    };
    // In the 1082-byte image, byte 500 lies in the data and byte 20 in the header, so the two
    // flips break different CRCs; a cut at 600 leaves 600 - 82 = 518 data bytes. In tail.pck the
    // added 7 follows a blank, hence package.size() + 1. The last case is a valid package without
    // entries: no caption, no message, yet a reason.
    const Case cases[] = {
        {"notes.rs232", "not an upgrade file", kOpenRs232Error, kInvalidRs232File,
         "not an upgrade file (its header does not start with the text \"DLINFO\" and a zero byte: it starts with "
         "\"not an up\")"},
        {"empty.rs232", "", kOpenRs232Error, kInvalidRs232File, "not an upgrade file (it is empty;"},
        {"missing.rs232", "", kOpenRs232Error, kCannotOpenFile, "no such file"},
        {"missing.pck", "", kLoadPackageError, stream, "no such file"},
        {"folder.rs232", "", kOpenRs232Error, kCannotOpenFile, "a folder, not a file"},
        {"short.rs232", image.substr(0, 40), kOpenRs232Error, kInvalidRs232File,
         "truncated at byte 40 (an upgrade file's header alone takes 82 bytes)"},
        {"cut.rs232", image.substr(0, 600), kOpenRs232Error, kInvalidRs232File,
         "truncated at byte 600 (its header announces 1000 bytes of data after the 82-byte header, the file "
         "holds 518)"},
        {"longer.rs232", image + "!", kOpenRs232Error, kInvalidRs232File,
         "damaged: 1 byte more than its header announces"},
        {"payload.rs232", Flipped(image, 500), kOpenRs232Error, kInvalidRs232File,
         "damaged: its data does not match the CRC in its header (bad CRC)"},
        {"header.rs232", Flipped(image, 20), kOpenRs232Error, kInvalidRs232File,
         "damaged: its header does not match the header's CRC (bad CRC)"},
        // A name claiming a package does not hide what the bytes are.
        {"crc.pck", Flipped(image, 500), kLoadPackageError, stream,
         "damaged: its data does not match the CRC in its header"},
        {"words.pck", "hello world\n", kLoadPackageError, stream,
         "not a package (a package starts with the text \"22 serialization::archive\")"},
        {"cut.pck", package.substr(0, package.size() - 20), kLoadPackageError, stream,
         "truncated at byte " + std::to_string(package.size() - 20)},
        {"cut.bin", package.substr(0, package.size() - 20), kOpenRs232Error, kInvalidRs232File,
         "truncated at byte " + std::to_string(package.size() - 20)},
        {"newer.pck", Replaced(package, "archive 3", "archive 9"), kLoadPackageError,
         LibraryText(archive_exception::unsupported_version),
         "made in a newer package format (version 9; this program reads versions 1 to 3)"},
        {"tail.pck", package + " 7", kLoadPackageError, stream,
         "damaged at byte " + std::to_string(package.size() + 1) + " (more follows its last entry)"},
        {"empty.pck", packagetest::BuildPackage({}), "", "", "the package holds no entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty bytes normally mean "do not create the file"; empty.rs232 is the exception,
        // because there the empty file itself is the case.
        const bool written = !c.bytes.empty() || c.name == "empty.rs232";
        const std::string path = written ? dir.Write(c.name, c.bytes) : dir.Path(c.name);
        UpgradeList list;
        const AddResult added = AddUpgradeFile(list, path);
        EXPECT_FALSE(added.Added());
        EXPECT_EQ(added.caption, c.caption);
        EXPECT_EQ(added.message, c.message);
        // Only the start is compared, so a reason may go on with more detail; on a mismatch the
        // whole reason is printed.
        EXPECT_EQ(added.reason.substr(0, c.reasonStart.size()), c.reasonStart) << added.reason;
        EXPECT_EQ(FileProblem(path, added), path + ": " + added.reason);
    }
}

TEST(FileProblem, NamesTheFileAsGivenWithControlCharactersShownEscaped)
{
    AddResult missing;
    missing.reason = "no such file";
    // Well-formed UTF-8 letters and backslashes pass unchanged. Control characters are escaped
    // byte by byte, including C2 9B, which is valid UTF-8 but encodes a control character. A lone
    // E9 and the unfinished E2 82 are not valid UTF-8, so their bytes are escaped too. The literal
    // is split before 31m because a hex escape would otherwise swallow the digits.
    const struct {
        std::string path, shown;
    } cases[] = {
        {"app.rs232", "app.rs232"},
        {"../fw/app.rs232", "../fw/app.rs232"},
        {"C:\\fw\\app.rs232", "C:\\fw\\app.rs232"},
        {"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.rs232",
         "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.rs232"},
        {"a\x1B[2Jb\n.rs232", "a\\x1B[2Jb\\x0A.rs232"},
        {"c1\xC2\x9B" "31m.rs232", "c1\\xC2\\x9B31m.rs232"},
        {"latin\xE9.rs232", "latin\\xE9.rs232"},
        {"cut\xE2\x82", "cut\\xE2\\x82"},
        {"del\x7F", "del\\x7F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileProblem(c.path, missing), c.shown + ": no such file");

    // An index of 0 marks the result as added, and the sentence must then be empty.
    AddResult added;
    added.index = 0;
    EXPECT_EQ(FileProblem("app.rs232", added), "") << "a file that loaded has no problem";
}

// The exceptions keep their kinds and texts for callers that catch them, and carry the reason.
TEST(FileProblem, ExceptionsCarryTheReasonBesideTheirExactText)
{
    TempDir dir;
    UpgradeList list;
    try {
        list.Add(dir.Write("x.rs232", "junk"));
        // ADD_FAILURE records the error and goes on, so the missing-file half below still runs.
        ADD_FAILURE() << "junk was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), kInvalidRs232File);
        // FileDetail is no base of std::invalid_argument, so the cast goes sideways through the
        // thrown object's real type; it gives null if the exception carries no detail.
        const auto* detail = dynamic_cast<const FileDetail*>(&e);
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->Reason().substr(0, 20), "not an upgrade file ");
        EXPECT_FALSE(detail->Conclusive());
    }
    try {
        list.Add(dir.Path("gone.rs232"));
        ADD_FAILURE() << "a missing file was taken";
    } catch (const std::ios_base::failure& e) {
        // A plain std::ios_base::failure may append its error code's text to what(), so this needs
        // an exact match, not just the right type.
        EXPECT_STREQ(e.what(), kCannotOpenFile);
        const auto* detail = dynamic_cast<const FileDetail*>(&e);
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->Reason(), "no such file");
    }
}
