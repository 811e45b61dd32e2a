// Where the running program lives, found from how it was started: the folder whose
// config.txt and converter both the window and upgradectl use.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include "packaging/FindAppDirectory.h"
#include "support/TempDir.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // getenv returned.
        if (const char* old = getenv(name))
            old_ = old, hadOld_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        // A variable that was not set before is removed again, not left empty: programs can tell
        // the two apart.
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Keeps the pointer only, so the name must outlive this object; the string literals used here
    // do.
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
    // bin1 holds no tool and "::" makes an empty entry, so the search has to get past both to
    // reach bin2.
    const ScopedVariable path("PATH", dir.Path("bin1") + "::" + dir.Path("bin2"));
    const ScopedVariable chosen("UPGRADETOOL_TEST_DIR", "/chosen/by/variable");

    struct Case {
        const char* what;
        // variable is the name of an environment variable, not its value; empty means that none is
        // consulted.
        std::string programPath, currentDirectory, variable, expected;
    };
    // The rows fix the order: a variable with a value, then a full path taken as written (the test
    // creates nothing under /opt/x), then the working directory, then PATH, and an empty string
    // when all fail. tool lies in both work and bin2, so the bare name shows that the working
    // directory comes before PATH.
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
    // The working directory belongs to the whole process, so it is put back right after the call,
    // before anything is checked and before dir goes away.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string found = ProgramDirectory("tool");
    std::filesystem::current_path(before);
    // Both sides are resolved because the temporary folder may be reached through a symbolic link.
    // canonical throws for a path that does not exist, so an empty result fails the test as well.
    EXPECT_EQ(std::filesystem::canonical(found), std::filesystem::canonical(dir.path()));
}
