// The receiver-sim program as a child process on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "PcResponder.h"
#include "SampleImage.h"
#include "support/PtyPair.h"

// POSIX leaves this declaration to the program. The child is given the test's own environment.
extern char** environ;

using namespace simtest;
using namespace std::chrono_literals;
using KelmorToolSet::ByteBuffer;

namespace {

// Starts receiver-sim with `args`, lets `serve` play the PC meanwhile, and returns the exit
// code (-1 when it did not end by itself within a generous deadline).
int RunReceiverSim(std::vector<std::string> args, const std::function<void()>& serve)
{
    args.insert(args.begin(), RECEIVER_SIM_PATH);
    // The pointers lead into the strings of args, which must not change from here until the child
    // is spawned. The null at the end marks the end of the list.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    if (serve)
        serve();
    // The deadline starts after serve() has returned, so time spent serving does not count against
    // it.
    const auto end = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            // The killed child still has to be waited for, or it would stay behind as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TempFiles {
public:
    TempFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "receiver-sim-XXXXXX").string();
        // mkdtemp() replaces the X characters in place, so pattern holds the real directory name
        // afterwards.
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFiles() { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const ByteBuffer& bytes) const
    {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the child opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    std::string dir_;
};

TEST(ReceiverSimProgram, ExitCodeSaysWhetherTheUpgradeWasCorrect)
{
    const ByteBuffer image = SampleImage(3000);
    TempFiles files;
    const std::string sent = files.Write("sent.rs232", image);
    const std::string other = files.Write("other.rs232", SampleImage(3000, 1));
    // Exit code 0 stands for a correct upgrade, 1 for an incorrect one and 2 for bad arguments.
    // Blocks of 700 split 3000 bytes into four full ones and a last one of 200.
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool serve;
        int exitCode;
    } cases[] = {
        {"a correct upgrade in random order", {"--expect", sent, "--order", "random", "--block", "700"}, true, 0},
        {"another file than expected", {"--expect", other}, true, 1},
        {"an unknown order", {"--order", "backwards"}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::PtyPair pair;
        std::vector<std::string> args{pair.path(), "--quiet", "--boot-retry", "5", "--boot-attempts", "3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The child opens the other end itself, by the path in its arguments.
        PcResponder pc(pair.master(), image);
        bool finished = false;
        const int code = RunReceiverSim(args, [&] {
            if (c.serve)
                finished = pc.Serve();
        });
        EXPECT_EQ(code, c.exitCode);
        // A refused file still counts as finished, because Serve() returns true on any result
        // text, whether it reports success or failure.
        EXPECT_EQ(finished, c.serve);
        if (c.serve) {
            EXPECT_NE(pc.status.find(c.exitCode == 0 ? "Upgrade OK!" : "Upgrade Failure!"), std::string::npos);
        }
    }
}

}  // namespace
