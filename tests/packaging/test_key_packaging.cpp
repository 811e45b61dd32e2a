// Key packaging with a real converter process: where it is found, how it is started, and
// every way it can let the packaging down.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "PackagingTestSupport.h"
#include "packaging/PackageKey.h"

using namespace KelmorToolSet;
using namespace packagingtest;
using namespace std::chrono_literals;

namespace {

// The scripts below stand in for block2, the converter. Each breaks down in its own way, and
// kCases pairs each with the text that PackageKey's message must then hold.
const char kFailing[] = "#!/bin/sh\nexit 1\n";
// Leaves a block2.txt behind and then fails, so the presence of the file proves nothing: the exit
// code has to decide.
const char kFailingAfterWriting[] = "#!/bin/sh\necho half > block2.txt\nexit 2\n";
// The reverse: exit code 0 but no file. Run with a stale block2.txt in place, it would pass for a
// success if the old file were not removed first.
const char kSilent[] = "#!/bin/sh\nexit 0\n";
// The script exists and is executable, so the search finds it, but the system cannot run it. This
// keeps "could not be started" apart from "was not found".
const char kNoInterpreter[] = "#!/nonexistent/interpreter\n";
const char kHanging[] = "#!/bin/sh\nsleep 30\n";
// $$ is the shell's own process id, so the script dies of SIGTERM, number 15, and has no exit code
// to report.
const char kKilled[] = "#!/bin/sh\nkill -TERM $$\n";

// Rows of kCases fill these fields by position, so a new field belongs at the end or every row
// shifts. The defaults describe a plain successful run, which is why success rows stop early while
// failure rows spell out everything up to the message.
struct KeyCase {
    const char* what;
    const char* besideTool;  // converter in the program directory; nullptr: none
    const char* onPath;      // converter in a PATH directory; nullptr: none
    bool stale = false;      // a block2.txt left from an earlier run
    bool executable = true;  // the converter beside the tool has its execute bit
    bool relativeProgramDir = false;
    // Long enough that a slow machine does not fail a case. The hanging converter's row cuts it to
    // 300 ms, and its expected message repeats that number.
    std::chrono::milliseconds timeout = 60s;
    const char* failure = nullptr;  // nullptr: packaged; else a text the message holds
};

const KeyCase kCases[] = {
    {"converter beside the tool", kGoodConverter, nullptr},
    {"converter on PATH", nullptr, kGoodConverter},
    {"beside the tool wins over PATH", kGoodConverter, kFailing},
    {"stale block2.txt is never packaged", kGoodConverter, nullptr, true},
    {"program directory given relative", kGoodConverter, nullptr, false, true, true},
    {"missing converter", nullptr, nullptr, true, true, false, 60s, "was not found"},
    {"converter without execute bit", kGoodConverter, nullptr, false, false, false, 60s, "was not found"},
    {"failing converter", kFailing, nullptr, false, true, false, 60s, "exit code 1"},
    {"failing converter that wrote something", kFailingAfterWriting, nullptr, false, true, false, 60s,
     "exit code 2"},
    {"silent converter with a stale block2.txt", kSilent, nullptr, true, true, false, 60s, "wrote no block2.txt"},
    {"converter that cannot start", kNoInterpreter, nullptr, true, true, false, 60s, "could not be started"},
    {"converter ended by a signal", kKilled, nullptr, false, true, false, 60s, "signal 15"},
    {"converter that never ends", kHanging, nullptr, true, true, false, 300ms, "did not finish within 300 ms"},
};

// A descriptor the tool holds without close-on-exec, as a serial port may be; the stand-in
// converter fails if it inherits it.
class LeakableDescriptor {
public:
    LeakableDescriptor()
    {
        const int fd = open("/dev/null", O_RDONLY);
        // dup2 gives the descriptor the fixed number the converter looks for, and a duplicate made
        // this way starts without close-on-exec, so a plain fork and exec would pass it on.
        dup2(fd, kLeakCheckFd);
        close(fd);
    }
    ~LeakableDescriptor() { close(kLeakCheckFd); }
};

}  // namespace

TEST(KeyPackaging, RunsTheConverterAndPackagesOnlyWhatItWrote)
{
    // Lives through the whole loop, so the converter of every case is started while the descriptor
    // is open.
    const LeakableDescriptor leakable;
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // New directories for each case, so no block2, working file or output carries over from
        // the row before.
        TempDir program, media, pathDir;
        // pathDir comes first and is empty unless the row sets onPath. The system folders stay
        // because the scripts call commands such as sleep by bare name.
        const ScopedEnv path("PATH", pathDir.path() + ":/usr/bin:/bin");
        // A converter without its execute bit must be treated like a missing one, so that row
        // writes the same text as a plain file and expects "was not found".
        if (c.besideTool && c.executable)
            WriteScript(program, "block2", c.besideTool);
        else if (c.besideTool)
            program.Write("block2", c.besideTool);
        if (c.onPath)
            WriteScript(pathDir, "block2", c.onPath);
        if (c.stale)
            program.Write("block2.txt", "stale output of an earlier run");
        // The relative form is computed from the test's working directory, for example
        // ../../tmp/x, so that directory must not change before PackageKey has run.
        const std::string programDir =
            c.relativeProgramDir ? std::filesystem::relative(program.path()).string() : program.path();
        // Makes sure the row really tests the form of path it names: a temporary path that was
        // already relative would make the two kinds of row the same.
        ASSERT_EQ(programDir.front() == '/', !c.relativeProgramDir);
        const std::string input = Bytes(256, 11);
        PackagingOptions options = FastOptions();
        options.converterTimeout = c.timeout;

        const PackageResult result = PackageKey(media.Write("key.bin", input), programDir, options);

        EXPECT_EQ(result.outputPath, media.Path("key.rs232"));
        // Checked for failures too: both working copies of the key are expected even when no
        // converter was found, so they are written whatever becomes of the conversion.
        EXPECT_EQ(ReadFile(program.Path("keytemp.bin")), input);
        EXPECT_EQ(ReadFile(program.Path("key.bin")), input);
        if (c.failure) {
            EXPECT_FALSE(result.written);
            EXPECT_EQ(result.caption, "Message");
            EXPECT_NE(result.message.find(c.failure), std::string::npos) << result.message;
            // A failed run must leave no .rs232 file beside the key that could be taken for a
            // finished package.
            EXPECT_FALSE(Exists(result.outputPath));
            if (c.stale) {
                EXPECT_FALSE(Exists(program.Path("block2.txt"))) << "the stale output was left in place";
            }
        } else {
            ASSERT_TRUE(result.written) << result.message;
            Rs232Header loaded;
            ASSERT_TRUE(loaded.LoadFile(result.outputPath));
            // The good converter puts kConvertedPrefix before the key, so neither the stale text
            // nor the unconverted key could pass here.
            EXPECT_EQ(loaded.Data, kConvertedPrefix + input);
            EXPECT_EQ(ReadFile(program.Path("block2.txt")), kConvertedPrefix + input);
        }
    }
}

// Compares raw bytes instead of reading them back with LoadFile, so an error shared by the writer
// and the reader cannot cancel out.
TEST(KeyPackaging, WritesEveryHeaderByteOfTheKeyFile)
{
    TempDir program, media;
    WriteScript(program, "block2", kGoodConverter);
    program.Write("config.txt", "MAKERX MODELY third FA1F0000 FA180000");
    const std::string input = Bytes(1024, 2);
    const PackageResult result = PackageKey(media.Write("key.bin", input), program.path(), FastOptions());
    ASSERT_TRUE(result.written) << result.message;

    const std::string payload = kConvertedPrefix + input;
    const std::string image = ReadFile(result.outputPath);
    // 78 header bytes and a 4-byte checksum make 82; the payload follows directly.
    ASSERT_EQ(image.size(), 82 + payload.size());
    EXPECT_EQ(image.substr(0, 78), ExpectedExtendHeader("MAKERX", "MODELY", "FA1F0000", "002", payload));
    std::string headerCrc;
    // The checksum covers bytes 0 to 77 only, not itself, and is stored high byte first:
    // 0x12345678 becomes 12 34 56 78.
    AppendBigEndian32(headerCrc, Crc32(image.data(), 78));
    EXPECT_EQ(image.substr(78, 4), headerCrc);
    EXPECT_EQ(image.substr(82), payload);
}

// The operator's Cancel ends the converter and what it started, at once.
TEST(KeyPackaging, CancelEndsTheConverterAndItsChildren)
{
    TempDir program, media;
    // The shell starts sleep in the background, records its process id ($!) and waits. Ending the
    // shell alone would leave the sleep running, which is what this test must notice.
    WriteScript(program, "block2", "#!/bin/sh\nsleep 30 &\necho $! > child.pid\nwait\n");
    PackagingOptions options = FastOptions();
    options.cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread operatorCancels([&] {
        // Cancels only once child.pid exists, so there is a child to end. After 3000 rounds of 10
        // ms, about 30 seconds, it cancels anyway.
        for (int i = 0; i < 3000 && !Exists(program.Path("child.pid")); ++i)
            std::this_thread::sleep_for(10ms);
        options.cancel->store(true);
    });
    const PackageResult result = PackageKey(media.Write("key.bin", Bytes(64)), program.path(), options);
    operatorCancels.join();

    EXPECT_FALSE(result.written);
    EXPECT_NE(result.message.find("was canceled"), std::string::npos) << result.message;
    const std::string child = ReadFile(program.Path("child.pid"));
    // On Linux the state letter follows the command name in parentheses, as in "4321 (sleep) Z",
    // hence the search for ") Z ".
    const std::string stat = "/proc/" + child.substr(0, child.find('\n')) + "/stat";
    // Gone, or a zombie waiting for whoever adopted it.
    for (int i = 0; i < 500 && Exists(stat) && ReadFile(stat).find(") Z ") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(!Exists(stat) || ReadFile(stat).find(") Z ") != std::string::npos) << "the converter's child still runs";
}

// An installed copy: its program directory is not writable (mode 555), so the working files
// go to the user's data folder, the configuration is found there, and the converter in
// <prefix>/libexec/upgradetool.
TEST(KeyPackaging, InstalledCopyWorksInTheUserDataFolder)
{
    TempDir root, media;
    const std::string programDir = root.Path("usr/bin");
    std::filesystem::create_directories(programDir);
    // Done after the directory is created, since a usual mode of 755 becomes 555 by losing its
    // write bits.
    std::filesystem::permissions(programDir, std::filesystem::perms::others_write | std::filesystem::perms::group_write |
                                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    std::filesystem::create_directories(root.Path("usr/libexec/upgradetool"));
    WriteScript(root, "usr/libexec/upgradetool/block2", kGoodConverter);
    std::filesystem::create_directories(root.Path("data/upgradetool"));
    root.Write("data/upgradetool/config.txt", "USERMK USERMODEL third FA1F0000");
    // Points the user's data folder into the temporary tree, so the test neither reads nor changes
    // the real one.
    const ScopedEnv data("XDG_DATA_HOME", root.Path("data"));
    // Holds none of the test's folders, so the converter has to come from libexec.
    const ScopedEnv path("PATH", "/usr/bin:/bin");

    const std::string input = Bytes(128, 5);
    const PackageResult result = PackageKey(media.Write("key.bin", input), programDir, FastOptions());
    ASSERT_TRUE(result.written) << result.message;
    // Together with the check that programDir has no key.bin, this shows the working files moved
    // to the data folder instead of being written twice.
    EXPECT_EQ(ReadFile(root.Path("data/upgradetool/key.bin")), input);
    Rs232Header loaded;
    ASSERT_TRUE(loaded.LoadFile(result.outputPath));
    EXPECT_EQ(loaded.Data, kConvertedPrefix + input);
    EXPECT_EQ(Text(loaded.ManuDes), "USERMK");
    EXPECT_FALSE(Exists(programDir + "/key.bin"));
    std::filesystem::permissions(programDir, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}
