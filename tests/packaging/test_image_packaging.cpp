// Logo and DDF packaging: size limits, the file written, and failures that write nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "PackagingTestSupport.h"
#include "packaging/OutputPath.h"
#include "packaging/PackageImage.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/FileErrors.h"

using namespace KelmorToolSet;
using namespace packagingtest;

namespace {

using PackageFn = PackageResult (*)(const std::string&, const std::string&, const PackagingOptions&);

// Packages logo and DDF images through real directories and checks the result on disk as well as
// the returned texts. A chosen file is copied into the program directory, wrapped in a header and
// written beside the original as .rs232. Tests with a table of successful or refused sizes make
// new directories for each row, while the others use the two held here.
class ImagePackaging : public ::testing::Test {
protected:
    TempDir program_;  // where the working copies and configuration live
    TempDir media_;    // where the operator's file lies and the .rs232 file goes
    PackagingOptions options_ = FastOptions();
};

}  // namespace

TEST_F(ImagePackaging, SizeLimitsAtAndOnePastTheLimit)
{
    const struct {
        PackageFn package;
        const char* name;
        // Both limits are inclusive and count 1024 bytes to the K: 18432 is 18 x 1024 and 66560 is
        // 65 x 1024. An empty file is packaged too.
        std::size_t size;
        const char* refusal;  // nullptr: packaged
    } cases[] = {
        {PackageLogo, "logo.bin", 0, nullptr},
        {PackageLogo, "logo.bin", 18432, nullptr},
        {PackageLogo, "logo.bin", 18433, "file size bigger than 18K"},
        {PackageDdf, "up.ddf", 65537, nullptr},  // the limit is 65 KiB, not 64
        {PackageDdf, "up.ddf", 66560, nullptr},
        {PackageDdf, "up.ddf", 66561, "file size bigger than 64K"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size) + " bytes");
        // New directories for each row, since an output or working copy from the row before would
        // upset the checks that nothing was written.
        TempDir program, media;
        const std::string input = Bytes(c.size, 7);
        const std::string chosen = media.Write(c.name, input);
        const PackageResult result = c.package(chosen, program.path(), options_);
        // The output path is filled in even for a refused file, which lets the check below look
        // for a stray file there.
        EXPECT_EQ(result.outputPath, Rs232OutputPath(chosen));
        if (c.refusal) {
            EXPECT_FALSE(result.written);
            EXPECT_EQ(result.caption, "Message");
            EXPECT_EQ(result.message, c.refusal);
            EXPECT_FALSE(Exists(result.outputPath));
            EXPECT_TRUE(std::filesystem::is_empty(program.path())) << "refused before any copy";
        } else {
            ASSERT_TRUE(result.written) << result.message;
            EXPECT_FALSE(result.ShowsBox());
            Rs232Header loaded;
            ASSERT_TRUE(loaded.LoadFile(result.outputPath));
            EXPECT_EQ(loaded.Data, input);
        }
    }
}

TEST_F(ImagePackaging, WritesEveryHeaderByteAndThePayloadAndKeepsTheWorkingCopies)
{
    Rs232Header nested;  // an image that is itself an upgrade file is still packaged whole
    nested.SetHeader("M", "N", "1", "2", "3", "APP", "");
    // Gives the inner image a payload of its own, so packaging only that payload instead of the
    // whole image would show up in the size and byte checks.
    nested.Data = "inner";
    const struct {
        PackageFn package;
        const char* name;
        std::string input;
        const char* flashWord;
        const char* tempCopy;
        // The working copies do not follow the chosen name: a.b.ddf is copied as uptemp.ddf and
        // up.ddf.
        const char* workCopy;
    } cases[] = {
        {PackageLogo, "logo.bin", Bytes(5000, 3), "FA180000", "logotemp.bin", "logo.bin"},
        {PackageDdf, "a.b.ddf", Bytes(40000, 4), "FA0C0000", "uptemp.ddf", "up.ddf"},
        {PackageLogo, "logo.bin", nested.BuildImage(), "FA180000", "logotemp.bin", "logo.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program, media;
        const std::string chosen = media.Write(c.name, c.input);
        const PackageResult result = c.package(chosen, program.path(), options_);
        ASSERT_TRUE(result.written) << result.message;

        const std::string image = ReadFile(result.outputPath);
        // 78 header bytes and a 4-byte header checksum come before the payload, so 5000 bytes give
        // a file of 5082. Checked first because the substr calls below need that length.
        ASSERT_EQ(image.size(), 82 + c.input.size());
        // Without a configuration file both names are BLANK_ and the flash word is the built-in
        // one for this kind of image.
        EXPECT_EQ(image.substr(0, 78), ExpectedExtendHeader("BLANK_", "BLANK_", c.flashWord, "", c.input));
        std::string headerCrc;
        // The header checksum covers the first 78 bytes, among them the payload's size and
        // checksum, and is stored most significant byte first.
        AppendBigEndian32(headerCrc, Crc32(image.data(), 78));
        EXPECT_EQ(image.substr(78, 4), headerCrc);
        EXPECT_EQ(image.substr(82), c.input);

        // Both copies must still be there after a successful run, unchanged from the chosen file.
        EXPECT_EQ(ReadFile(program.Path(c.tempCopy)), c.input);
        EXPECT_EQ(ReadFile(program.Path(c.workCopy)), c.input);
    }
}

TEST_F(ImagePackaging, AFileChosenFromTheProgramDirectoryIsItsOwnWorkingCopy)
{
    const std::string input = Bytes(300, 9);
    // Here the chosen file and the working copy logo.bin are one path, so a plain copy of the file
    // onto itself could empty it before it is read.
    const std::string chosen = program_.Write("logo.bin", input);
    const PackageResult result = PackageLogo(chosen, program_.path(), options_);
    ASSERT_TRUE(result.written) << result.message;
    EXPECT_EQ(result.outputPath, program_.Path("logo.rs232"));
    EXPECT_EQ(ReadFile(chosen), input);
    Rs232Header loaded;
    ASSERT_TRUE(loaded.LoadFile(result.outputPath));
    EXPECT_EQ(loaded.Data, input);
}

TEST_F(ImagePackaging, FailuresWriteNothingAndSayWhy)
{
    const std::string logo = media_.Write("logo.bin", Bytes(100));
    std::filesystem::create_directory(media_.Path("blocked"));
    // The output path derived from this name is blocked/up.rs232, which the next line occupies
    // with a directory.
    const std::string blocked = media_.Write("blocked/up.ddf", Bytes(100));
    std::filesystem::create_directory(media_.Path("blocked/up.rs232"));  // the output cannot be a file

    const struct {
        const char* what;
        PackageFn package;
        std::string chosen;
        std::string programDir;
        // False only where the chosen file itself does not open; failures after that point are
        // shown to the operator.
        bool box;
        // A part of the message that must be present; the rest of the text is left open.
        const char* mentions;
    } cases[] = {
        // The window shows nothing for a chosen file that does not open; the text is for the CLI.
        {"chosen file missing", PackageLogo, media_.Path("none/logo.bin"), program_.path(), false, "Cannot open"},
        {"chosen file is a folder", PackageDdf, media_.path() + "/blocked", program_.path(), false, "Cannot open"},
        {"program directory missing", PackageLogo, logo, program_.Path("gone"), true, "Cannot copy"},
        {"output cannot be written", PackageDdf, blocked, program_.path(), true, kCannotWriteFileGbk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PackageResult result = c.package(c.chosen, c.programDir, options_);
        EXPECT_FALSE(result.written);
        EXPECT_EQ(result.ShowsBox(), c.box);
        if (c.box) {
            EXPECT_EQ(result.caption, "Message");
        }
        EXPECT_NE(result.message.find(c.mentions), std::string::npos) << result.message;
        // Asks for a regular file rather than mere existence, because in the last row a directory
        // stands at the output path from the start.
        EXPECT_FALSE(std::filesystem::is_regular_file(result.outputPath));
    }
}
