// Where the running program lives, found from how it was started: the folder whose
// config.txt and converter both the window and upgradectl use.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include "packaging/FindAppDirectory.h"
#include "packaging/PackagingPlaces.h"
#include "support/TempDir.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = getenv(name))
            old_ = old, hadOld_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace

TEST(ProgramDirectory, FoundFromFullPathWorkingDirectoryOrPath)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path("work"));
    std::filesystem::create_directories(dir.Path("bin1"));
    std::filesystem::create_directories(dir.Path("bin2"));
    dir.Write("work/tool", "");
    dir.Write("bin2/tool", "");
    dir.Write("bin2/other", "");
    const ScopedVariable path("PATH", dir.Path("bin1") + "::" + dir.Path("bin2"));
    const ScopedVariable chosen("UPGRADETOOL_TEST_DIR", "/chosen/by/variable");

    struct Case {
        const char* what;
        std::string programPath, currentDirectory, variable, expected;
    };
    const Case cases[] = {
        {"full path, whatever the working directory", "/opt/x/bin/tool", "/elsewhere", "", "/opt/x/bin"},
        {"bare name held by the working directory", "tool", dir.Path("work"), "", dir.Path("work")},
        {"working directory with its separator", "tool", dir.Path("work") + "/", "", dir.Path("work")},
        {"bare name found on PATH", "other", dir.Path("work"), "", dir.Path("bin2")},
        {"relative path below the working directory", "work/tool", dir.path(), "", dir.Path("work")},
        {"nowhere", "missing", dir.Path("work"), "", ""},
        {"a variable with a value wins", "/opt/x/bin/tool", "/elsewhere", "UPGRADETOOL_TEST_DIR", "/chosen/by/variable"},
        {"an unset variable is passed over", "/opt/x/bin/tool", "/elsewhere", "UPGRADETOOL_UNSET_DIR", "/opt/x/bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindAppDirectory(c.programPath, c.currentDirectory, c.variable), c.expected) << c.what;
}

TEST(ProgramDirectory, BareNameUsesTheWorkingDirectoryOfTheProcess)
{
    TempDir dir;
    dir.Write("tool", "");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string found = ProgramDirectory("tool");
    std::filesystem::current_path(before);
    EXPECT_EQ(std::filesystem::canonical(found), std::filesystem::canonical(dir.path()));
}

// What packaging makes of the program directory: a writable one, or one that is not there,
// keeps everything; an installed one (mode 555) works in the user's data folder and looks
// further for its files.
TEST(ProgramDirectory, PackagingPlacesFollowWhetherTheProgramDirectoryIsWritable)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path("build"));
    const std::string installed = dir.Path("prefix/bin");
    for (const std::string& folder : {installed, dir.Path("opt/tool")}) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                 std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    }
    const std::string user = dir.Path("home/.local/share/upgradetool");
    const ScopedVariable home("HOME", dir.Path("home"));

    struct Case {
        const char* what;
        std::string programDir, xdgDataHome;
        KelmorToolSet::PackagingPlaces expected;
    };
    const Case cases[] = {
        {"writable program directory keeps everything", dir.Path("build"), "",
         {dir.Path("build"), {dir.Path("build")}, {dir.Path("build")}}},
        {"a program directory that is not there is no installation", dir.Path("gone/bin"), "",
         {dir.Path("gone/bin"), {dir.Path("gone/bin")}, {dir.Path("gone/bin"), dir.Path("gone/libexec/upgradetool")}}},
        {"installed under a prefix", installed, dir.Path("xdg"),
         {dir.Path("xdg/upgradetool"),
          {dir.Path("xdg/upgradetool"), "/etc/upgradetool", installed},
          {installed, dir.Path("prefix/libexec/upgradetool")}}},
        {"a relative XDG_DATA_HOME is ignored", installed, "relative/data",
         {user, {user, "/etc/upgradetool", installed}, {installed, dir.Path("prefix/libexec/upgradetool")}}},
        {"not writable and not in a bin folder", dir.Path("opt/tool"), "",
         {user, {user, "/etc/upgradetool", dir.Path("opt/tool")}, {dir.Path("opt/tool")}}},
    };
    for (const Case& c : cases) {
        const ScopedVariable xdg("XDG_DATA_HOME", c.xdgDataHome);
        const KelmorToolSet::PackagingPlaces places = KelmorToolSet::PackagingPlacesFor(c.programDir);
        EXPECT_EQ(places.workDir, c.expected.workDir) << c.what;
        EXPECT_EQ(places.configDirs, c.expected.configDirs) << c.what;
        EXPECT_EQ(places.converterDirs, c.expected.converterDirs) << c.what;
    }

    std::filesystem::create_directories(dir.Path("a"));
    std::filesystem::create_directories(dir.Path("b"));
    dir.Write("b/config.txt", "");
    EXPECT_EQ(KelmorToolSet::FirstHolding({dir.Path("a"), dir.Path("b")}, "config.txt"), dir.Path("b/config.txt"));
    EXPECT_EQ(KelmorToolSet::FirstHolding({dir.Path("a"), dir.Path("b")}, "none.txt"), dir.Path("a/none.txt"));
}
