// upgradectl package, run as the real program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

#include <sys/wait.h>

#include "PackagingTestSupport.h"

using namespace KelmorToolSet;
using namespace packagingtest;

namespace {

// An exitCode of -1 means there was no normal exit; it cannot be mistaken for a real code, which
// lies between 0 and 255.
struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The temporary paths hold no quote, so single quotes are enough for the shell.
CommandRun RunUpgradectl(const std::string& program, const std::string& arguments, const TempDir& scratch)
{
    // Each stream gets its own file so the two can be checked apart, and reading from /dev/null
    // ends at once instead of waiting for a terminal. The arguments go in as they are, so callers
    // quote their own paths.
    const std::string command = "'" + program + "' " + arguments + " >'" + scratch.Path("out") + "' 2>'" +
                                scratch.Path("err") + "' </dev/null";
    const int status = std::system(command.c_str());
    CommandRun run;
    // std::system returns a wait status, not the exit code: on Linux exit code 1 arrives as 256
    // and has to be unpacked.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(scratch.Path("out"));
    run.err = ReadFile(scratch.Path("err"));
    return run;
}

}  // namespace

TEST(PackageCommand, PrintsTheWrittenFileOrWhyNot)
{
    // 66561 is 65 * 1024 + 1 bytes, a size that must be refused. Logo.bin differs from logo.bin
    // only in its capital letter, yet counts as a file that needs no packaging.
    const struct {
        const char* chosenName;
        std::size_t size;
        int exitCode;
        const char* written;  // the file printed on success
        const char* says;     // what standard error holds on failure
    } cases[] = {
        {"logo.bin", 2000, 0, "logo.rs232", nullptr},
        {"key.bin", 16, 0, "key.rs232", nullptr},
        {"up.ddf", 66561, 1, nullptr, "file size bigger than 64K"},
        {"Logo.bin", 2000, 1, nullptr, "needs no packaging"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosenName);
        TempDir program, media, scratch;
        WriteScript(program, "block2", kGoodConverter);
        const std::string chosen = media.Write(c.chosenName, Bytes(c.size));

        const CommandRun run = RunUpgradectl(UPGRADECTL_PATH, "package --program-dir '" + program.path() + "' '" + chosen + "'",
                                      scratch);

        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.written) {
            // The whole of standard output is compared, so a calling script can take it as the
            // path without picking it out of other text.
            EXPECT_EQ(run.out, media.Path(c.written) + "\n");
            Rs232Header loaded;
            EXPECT_TRUE(loaded.LoadFile(media.Path(c.written)));
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            // The folder held just the chosen file before the run, so a count of 1 shows that no
            // partial output was left behind.
            const auto entries = std::distance(std::filesystem::directory_iterator(media.path()),
                                               std::filesystem::directory_iterator());
            EXPECT_EQ(entries, 1) << "only the chosen file may be there";
        }
    }
}

// Runs a copy of the program from a folder of its own and gives no --program-dir. MAKERX in the
// header can then only come from the config.txt beside that copy.
TEST(PackageCommand, TheProgramDirectoryDefaultsToTheExecutablesOwn)
{
    TempDir tool, media, scratch;
    const std::string program = tool.Path("upgradectl");
    std::filesystem::copy_file(UPGRADECTL_PATH, program);
    tool.Write("config.txt", "MAKERX MODELY third FA1F0000 FA180000");
    const std::string chosen = media.Write("logo.bin", Bytes(100));

    const CommandRun run = RunUpgradectl(program, "package '" + chosen + "'", scratch);

    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The working copy also lands beside the executable. No converter is put there, so a logo must
    // be packaged without one.
    EXPECT_TRUE(Exists(tool.Path("logo.bin")));
    Rs232Header loaded;
    ASSERT_TRUE(loaded.LoadFile(media.Path("logo.rs232")));
    EXPECT_EQ(Text(loaded.ManuDes), "MAKERX");
}
