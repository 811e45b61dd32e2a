// The packaging part of Start's file step: what the window adds after a file is chosen.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

#include "PackagingTestSupport.h"
#include "packaging/ChosenFile.h"
#include "upgradefile/AddUpgradeFile.h"

using namespace KelmorToolSet;
using namespace packagingtest;

TEST(ChosenFile, AddsTheWrittenFileOrTheChosenOneOrNothing)
{
    const struct {
        const char* chosenName;  // relative to the media folder
        std::size_t size;
        PackagingKind kind;
        bool ready;
        const char* addedName;  // what the window adds, relative to the media folder
        bool box;
    } cases[] = {
        {"logo.bin", 100, PackagingKind::Logo, true, "logo.rs232", false},
        {"Logo.bin", 100, PackagingKind::None, true, "Logo.bin", false},
        {"app.rs232", 100, PackagingKind::None, true, "app.rs232", false},
        {"a.b/myddf", 100, PackagingKind::Ddf, true, "a.b/myddf.rs232", false},
        {"logo.bin", 18433, PackagingKind::Logo, false, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosenName);
        TempDir program, media;
        std::filesystem::create_directories(std::filesystem::path(media.Path(c.chosenName)).parent_path());
        const std::string chosen = media.Write(c.chosenName, Bytes(c.size));

        const ChosenFileResult step = PackageChosenFile(chosen, program.path(), FastOptions());

        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.ready, c.ready);
        EXPECT_EQ(step.ShowsBox(), c.box);
        if (c.ready) {
            EXPECT_EQ(step.pathToAdd, media.Path(c.addedName));
            EXPECT_TRUE(Exists(step.pathToAdd));
        } else {
            EXPECT_TRUE(step.pathToAdd.empty());
            EXPECT_FALSE(step.message.empty());
        }
        if (c.kind == PackagingKind::None) {
            EXPECT_TRUE(std::filesystem::is_empty(program.path())) << "no working copies without packaging";
        }
    }
}

TEST(ChosenFile, AMissingLogoStopsWithoutABox)
{
    TempDir program, media;
    const ChosenFileResult step = PackageChosenFile(media.Path("logo.bin"), program.path(), FastOptions());
    EXPECT_FALSE(step.ready);
    EXPECT_FALSE(step.ShowsBox());
    EXPECT_FALSE(step.message.empty());
    EXPECT_TRUE(step.pathToAdd.empty());
}

// The chosen file may sit in a folder other accounts write too (a shared stick, a network
// folder). Whatever one of them planted under the output's name is replaced, never written
// through, and the window adds the bytes that were written, whatever the folder holds later.
TEST(ChosenFile, TheOutputReplacesWhatWasPlantedAndIsAddedFromTheBytesWritten)
{
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "a symbolic link planted" : "a hard link planted");
        TempDir program, media, elsewhere;
        const std::string precious = elsewhere.Write("precious", "the operator's own file");
        const std::string output = media.Path("logo.rs232");
        ASSERT_EQ(symbolic ? symlink(precious.c_str(), output.c_str()) : link(precious.c_str(), output.c_str()), 0);
        const std::string chosen = media.Write("logo.bin", Bytes(100));

        const ChosenFileResult step = PackageChosenFile(chosen, program.path(), FastOptions());

        ASSERT_TRUE(step.ready) << step.message;
        EXPECT_EQ(ReadFile(precious), "the operator's own file");
        EXPECT_FALSE(std::filesystem::is_symlink(output));
        EXPECT_EQ(ReadFile(output), step.written);
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(media.path()))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"logo.bin", "logo.rs232"})) << "a part file was left behind";

        media.Write("logo.rs232", "swapped after it was written");
        UpgradeList list;
        const AddResult added = AddUpgradeImage(list, step.pathToAdd, step.written);
        ASSERT_TRUE(added.Added()) << added.reason;
        EXPECT_EQ(list.Get(0)->Path, output);
        EXPECT_TRUE(list.Get(0)->Image == step.written) << "the path was read again";
    }
}
