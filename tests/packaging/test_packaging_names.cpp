// Which chosen files are packaged, and where the .rs232 file goes.
#include <gtest/gtest.h>

#include "packaging/OutputPath.h"
#include "packaging/PackagingKind.h"

using namespace KelmorToolSet;

// key.bin and logo.bin must match the whole file name, while ddf only has to end it, with or
// without a dot: myddf and key.bin.ddf are both Ddf. Case counts throughout. A path ending in a
// slash has an empty file name and gives None.
TEST(PackagingFor, DispatchesOnTheExactFileName)
{
    const struct {
        const char* path;
        PackagingKind kind;
    } cases[] = {
        {"key.bin", PackagingKind::Key},
        {"/media/usb/key.bin", PackagingKind::Key},
        {"/media/usb/Key.bin", PackagingKind::None},
        {"/media/usb/KEY.BIN", PackagingKind::None},
        {"/media/usb/mykey.bin", PackagingKind::None},
        {"/media/usb/key.bin.bak", PackagingKind::None},
        {"/media/usb/logo.bin", PackagingKind::Logo},
        {"/media/usb/Logo.bin", PackagingKind::None},
        {"/media/usb/up.ddf", PackagingKind::Ddf},
        {"/media/usb/myddf", PackagingKind::Ddf},
        {"ddf", PackagingKind::Ddf},
        {"/media/usb/key.bin.ddf", PackagingKind::Ddf},
        {"/media/usb/up.DDF", PackagingKind::None},
        {"/media/usb/up.ddf.rs232", PackagingKind::None},
        {"/media/key.bin/app.rs232", PackagingKind::None},  // only the file name counts
        {"/media/up.ddf/", PackagingKind::None},
        {"/media/usb/app.rs232", PackagingKind::None},
        {"", PackagingKind::None},
    };
    // EXPECT lets the loop go on after a mismatch, and the printed path tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(PackagingFor(c.path), c.kind) << c.path;
}

// Only the text from the last dot of the file name is replaced, so a.b.ddf becomes a.b.rs232, and
// a name without a dot gets .rs232 added. For .ddf the result is .rs232; std::filesystem's
// replace_extension would give .ddf.rs232, because it sees a leading dot as part of the name.
TEST(Rs232OutputPath, ReplacesTheFileNamesLastExtension)
{
    const struct {
        const char* chosen;
        const char* output;
    } cases[] = {
        {"/media/usb/key.bin", "/media/usb/key.rs232"},
        {"/media/usb/a.b.ddf", "/media/usb/a.b.rs232"},
        {"/media/usb/myddf", "/media/usb/myddf.rs232"},
        {"myddf", "myddf.rs232"},
        {"logo.bin", "logo.rs232"},
        {"/media/usb/.ddf", "/media/usb/.rs232"},
        // A '.' in a folder name is not an extension: the file stays in its folder.
        {"/media/a.b/myddf", "/media/a.b/myddf.rs232"},
        {"./myddf", "./myddf.rs232"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rs232OutputPath(c.chosen), c.output) << c.chosen;
}
