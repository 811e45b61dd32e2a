// The packaging part of Start's file step: what the window adds after a file is chosen.
#include <gtest/gtest.h>

#include <filesystem>

#include "PackagingTestSupport.h"
#include "packaging/ChosenFile.h"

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
