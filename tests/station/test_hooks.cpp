// A hook is a real child process: its facts arrive as data, its input whole, its outcome as it
// happened, and a hook that overruns is ended with everything it started. The runner never
// holds the thread that queues.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "station/HookProcess.h"
#include "station/HookRunner.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;

namespace {

// Opens in binary so that NUL bytes and line ends come back unchanged. A file that cannot be
// opened reads as an empty string, so a missing file shows up as a failed comparison and not as an
// error.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The condition is tried before the clock is looked at, so one that already holds succeeds
// whatever the timeout. It may run many times and has to bear being repeated.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

HookCommand Shell(const std::string& script, std::chrono::milliseconds limit = 60s)
{
    HookCommand command;
    // With sh -c the word after the script becomes $0, so "hook" is the shell's name for itself
    // and not an argument to the script.
    command.argv = {"/bin/sh", "-c", script, "hook"};
    command.timeLimit = limit;
    return command;
}

// Gone, or a zombie nobody reaps here: either way it runs no more.
bool Runs(const std::string& pid)
{
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain one, hence the search from the end. In "123 (sleep) S 1" the last ')' is at 10 and
    // the state at 12. A process that is gone has no stat file, so the text is empty and the
    // answer is false.
    const std::string stat = Read("/proc/" + pid + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

}  // namespace

TEST(HookProcess, FactsArriveAsDataAndTheInputWhole)
{
    TempDir dir;
    // Both variables are set in the test's own environment, where a child would inherit them if
    // they were not withheld.
    setenv("UPGRADETOOL_STALE", "from before", 1);
    setenv("NOTIFY_SOCKET", "/run/systemd/notify", 1);
    HookCommand command;
    // The folder is the script's $1. printenv fails for a variable that is not set, and the word
    // "absent" then takes the place of its value.
    command.argv = {"/bin/sh", dir.Write("hook.sh", R"(for name in UPGRADETOOL_UNIT_ID UPGRADETOOL_SLOT UPGRADETOOL_STALE NOTIFY_SOCKET; do
  printenv "$name" > "$1/$name" || echo absent > "$1/$name"
done
cat > "$1/stdin"
)"),
                    dir.path()};
    const std::string hostile = "$(touch " + dir.Path("ran") + "); `id` ; line\nnext";
    command.environment = {{"UPGRADETOOL_UNIT_ID", hostile + std::string(1, '\0') + "x"}, {"UPGRADETOOL_SLOT", "A 1"}};
    // The pattern also matches the two names set just above, and those are expected to arrive:
    // withholding concerns what is inherited, not what the command sets itself.
    command.withheld = {"UPGRADETOOL_*", "NOTIFY_SOCKET"};
    command.input = "{\"id\": 7, \"text\": \"" + std::string(1 << 20, 'r') + "\"}\n";  // more than a pipe holds

    const HookOutcome outcome = RunHook(command);
    // Cleared before the first ASSERT, which would leave the test early and hand these variables
    // to the tests after it.
    unsetenv("UPGRADETOOL_STALE");
    unsetenv("NOTIFY_SOCKET");

    ASSERT_EQ(outcome.kind, HookOutcome::Kind::Exited) << outcome.error;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(Read(dir.Path("UPGRADETOOL_UNIT_ID")), hostile + "x\n") << "byte for byte, a NUL left out";
    EXPECT_FALSE(std::ifstream(dir.Path("ran")).good()) << "a value is never run";
    EXPECT_EQ(Read(dir.Path("UPGRADETOOL_SLOT")), "A 1\n");
    EXPECT_EQ(Read(dir.Path("UPGRADETOOL_STALE")), "absent\n");
    EXPECT_EQ(Read(dir.Path("NOTIFY_SOCKET")), "absent\n");
    EXPECT_EQ(Read(dir.Path("stdin")), command.input);
}

TEST(HookProcess, OutcomesAsTheyHappened)
{
    // The code is an exit code or a signal number, depending on the kind.
    struct Case {
        const char* what;
        std::string script;
        HookOutcome::Kind kind;
        int code;
        std::string firstLine;
    };
    const std::string flood = "head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2; exit 0";
    // The first case pins how the first line is picked: the empty line before it is skipped, its
    // leading blanks stay and the carriage return goes. The flood has no line end at all, so its
    // line is cut at 1024 bytes.
    const Case cases[] = {
        {"fails with words", "printf '\\n  printer offline\\r\\nsecond line\\n' >&2; exit 3", HookOutcome::Kind::Exited, 3,
         "  printer offline"},
        {"floods both outputs and reads no input", flood, HookOutcome::Kind::Exited, 0, std::string(1024, '\0')},
        {"killed by a signal", "kill -9 $$", HookOutcome::Kind::Signalled, 9, ""},
    };
    for (const Case& each : cases) {
        HookCommand command = Shell(each.script);
        // None of these scripts reads its input, so the unread megabyte must not hide how the hook
        // itself ended.
        command.input = std::string(1 << 20, 'i');
        const HookOutcome outcome = RunHook(command);
        EXPECT_EQ(outcome.kind, each.kind) << each.what;
        EXPECT_EQ(each.kind == HookOutcome::Kind::Exited ? outcome.exitCode : outcome.signal, each.code) << each.what;
        EXPECT_EQ(outcome.firstLine, each.firstLine) << each.what;
    }
    HookCommand missing;
    missing.argv = {"no-such-hook-program-here"};
    const HookOutcome notThere = RunHook(missing);
    EXPECT_EQ(notThere.kind, HookOutcome::Kind::CannotStart);
    EXPECT_NE(notThere.error.find("no-such-hook-program-here"), std::string::npos) << notThere.error;
}

TEST(HookProcess, OneThatOverrunsIsEndedWithWhatItStarted)
{
    TempDir dir;
    const std::string pidFile = dir.Path("child.pid");
    // Both sleeps far outlast the limit of 1.5 s, which still leaves the shell time to write the
    // pid and its line.
    const HookOutcome outcome =
        RunHook(Shell("sleep 300 & echo $! > " + pidFile + "; echo started >&2; sleep 300", 1500ms));
    EXPECT_EQ(outcome.kind, HookOutcome::Kind::TimedOut);
    EXPECT_EQ(outcome.firstLine, "started");
    const std::string pid = Read(pidFile).substr(0, Read(pidFile).find('\n'));
    // With an empty pid, Runs would look at /proc//stat, which is no process of the hook's, and
    // the wait below would prove nothing.
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(WaitFor([&] { return !Runs(pid); }, 30s)) << "the hook's own child " << pid << " still runs";
}

// A slow hook holds neither the thread that queues nor the runs behind it beyond its turn; a
// run that finds the queue full is reported, and every run is handed to the record once.
TEST(HookRunner, QueuesWithoutWaitingAndReportsEveryRun)
{
    TempDir dir;
    const std::string release = dir.Path("release");
    std::atomic<int> recorded{0};
    std::atomic<int> woken{0};
    // The counters are atomic because the callbacks may come from another thread, and they are
    // declared before the runner so that they outlive it.
    HookRunner runner(1, [&recorded](const HookDone&) { ++recorded; return std::string(); }, [&woken] { ++woken; });
    const auto run = [](const std::string& hook, HookCommand command) {
        HookRun each;
        each.hook = hook;
        each.command = std::move(command);
        return each;
    };
    ASSERT_TRUE(runner.Queue(run("slow", Shell("touch " + dir.Path("began") + "; while [ ! -e " + release +
                                               " ]; do sleep 0.05; done; exit 4"))));
    // Once the file exists the slow hook is running and no longer waiting, so "next" takes the
    // single waiting place and "over" finds none.
    ASSERT_TRUE(WaitFor([&] { return std::ifstream(dir.Path("began")).good(); }, 60s));
    EXPECT_TRUE(runner.Queue(run("next", Shell("exit 0"))));
    EXPECT_FALSE(runner.Queue(run("over", Shell("exit 0")))) << "one waits already: the queue is full";
    EXPECT_TRUE(runner.TakeDone().size() <= 1u) << "only the refused run can be done while the slow one runs";
    // The slow hook loops until this file exists, so it has to be there before Finish waits for
    // the runs.
    std::ofstream(release).put('x');
    runner.Finish(std::chrono::steady_clock::now() + 60s);

    std::vector<HookDone> done;
    for (HookDone& each : runner.TakeDone())
        done.push_back(std::move(each));
    EXPECT_EQ(recorded.load(), 3);
    EXPECT_GE(woken.load(), 1);
    std::map<std::string, std::string> words;
    // Keyed by name because the refused run may be done before the others. A run that was not
    // reported leaves an empty text, which fails its comparison below.
    for (const HookDone& each : done)
        words[each.run.hook] = HookOutcomeWord(each) + std::string(" / ") + HookProblemText(each);
    EXPECT_EQ(words["slow"], "failed / slow exited 4");
    EXPECT_EQ(words["next"].substr(0, 2), "ok");
    EXPECT_EQ(words["over"], "not-run / over not run: 1 hooks were waiting already");
    EXPECT_FALSE(runner.Queue(run("late", Shell("exit 0")))) << "a finished runner takes nothing";
}
