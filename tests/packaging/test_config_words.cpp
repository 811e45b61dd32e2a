// The header texts taken from config.txt and ddfconfig.txt, and what stands in when a file
// is missing.
#include <gtest/gtest.h>

#include "PackagingTestSupport.h"
#include "packaging/PackageImage.h"
#include "packaging/PackageKey.h"
#include "upgradefile/DataType.h"
#include "upgradefile/ForceUpgrade.h"

using namespace KelmorToolSet;
using namespace packagingtest;

namespace {

using PackageFn = PackageResult (*)(const std::string&, const std::string&, const PackagingOptions&);

// Packages one small file per row with a given configuration, loads the resulting .rs232 file back
// and compares its header texts. Words are picked by position: the first two name maker and model,
// and the flash word is the third for a DDF, the fourth for a key and the fifth for a logo. Every
// word here is different, so a wrong position shows up in the comparison.
const char kFiveWords[] = "MAKERX MODELY third FA1F0000 FA180000\n";

// One packaging run: the function and file names to use, the configuration it finds, and the
// header texts expected after loading.
struct ConfigCase {
    const char* what;
    PackageFn package;
    const char* chosenName;
    const char* configName;  // nullptr: no configuration file at all
    const char* config;
    const char* manuDes;
    const char* machineDes;
    const char* softwareVer;
    const char* reserved;
    bool blank;  // a "BLANK_" file, which forces the upgrade when loaded
};

// Spaces, tabs and line ends all separate words, and blank lines are skipped. Cutting to 6, 9 and
// 10 characters turns MACHINE12345 into MACHINE12. A file that opens but lacks words gives empty
// texts; only a missing file brings in BLANK_ and the built-in flash word.
const ConfigCase kCases[] = {
    {"logo takes word 5", PackageLogo, "logo.bin", "config.txt", kFiveWords, "MAKERX", "MODELY", "FA180000", "", false},
    {"key takes word 4", PackageKey, "key.bin", "config.txt", kFiveWords, "MAKERX", "MODELY", "FA1F0000", "002", false},
    {"DDF takes word 3 of its own file", PackageDdf, "up.ddf", "ddfconfig.txt", "DMAKER\tDMODEL\r\nFA0C0000 x y\r\n",
     "DMAKER", "DMODEL", "FA0C0000", "", false},
    {"long words are cut to 6, 9 and 10", PackageLogo, "logo.bin", "config.txt",
     "ABCDEFGH MACHINE12345 third key FLASHWORD123", "ABCDEF", "MACHINE12", "FLASHWORD1", "", false},
    {"long key word cut to 10", PackageKey, "key.bin", "config.txt", "a b c KEYFLASHWORD", "a", "b", "KEYFLASHWO",
     "002", false},
    {"missing words of a file that opens are empty", PackageLogo, "logo.bin", "config.txt", "  M1\n\nM2  ", "M1",
     "M2", "", "", false},
    {"an empty file gives empty texts", PackageDdf, "x.ddf", "ddfconfig.txt", "", "", "", "", "", false},
    {"logo without config.txt", PackageLogo, "logo.bin", nullptr, "", "BLANK_", "BLANK_", "FA180000", "", true},
    {"key without config.txt", PackageKey, "key.bin", nullptr, "", "BLANK_", "BLANK_", "FA1F0000", "002", true},
    {"DDF reads ddfconfig.txt, never config.txt", PackageDdf, "myddf", "config.txt", kFiveWords, "BLANK_", "BLANK_",
     "FA0C0000", "", true},
};

}  // namespace

TEST(ConfigWords, HeaderTextsComeFromTheProgramDirectorysConfiguration)
{
    for (const ConfigCase& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir program, media;
        // Key packaging runs this converter; it is written for every row so that one loop can
        // serve all three functions.
        WriteScript(program, "block2", kGoodConverter);
        if (c.configName)
            program.Write(c.configName, c.config);
        const std::string input = Bytes(64, 5);
        const PackageResult result = c.package(media.Write(c.chosenName, input), program.path(), FastOptions());
        ASSERT_TRUE(result.written) << result.message;

        // Cleared before loading, so a flag found set below was set by LoadFile.
        SetForceUpgrade(false);
        Rs232Header loaded;
        ASSERT_TRUE(loaded.LoadFile(result.outputPath));
        EXPECT_EQ(Text(loaded.ManuDes), c.manuDes);
        EXPECT_EQ(Text(loaded.MachineDes), c.machineDes);
        // Compared without Text, so the loaded value must already be free of NUL padding.
        EXPECT_EQ(loaded.SoftwareVer, c.softwareVer);
        EXPECT_EQ(Text(loaded.HardwareVer), "00000000102");
        EXPECT_EQ(Text(loaded.SubVer), "001");
        EXPECT_EQ(Text(loaded.Reserved), c.reserved);
        EXPECT_EQ(loaded.DataType, DataTypeCode("Extend"));
        EXPECT_EQ(GetForceUpgrade(), c.blank);
        // The flag lives outside the header object and would carry over to later tests, so each
        // row leaves it set.
        SetForceUpgrade(true);
    }
}
