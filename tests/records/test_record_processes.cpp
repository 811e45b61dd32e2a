// Several programs on one store: writers killed outright leave rows that the next program
// marks interrupted, live writers' rows are left alone, and writers working at once lose
// nothing. The writers are real processes (records_writer).
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "records/RecordStore.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

const std::string kWriter = RECORDS_WRITER_PATH;

// A records_writer left running, with its standard output readable by the test.
class Writer {
public:
    explicit Writer(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{kWriter};
        argv.insert(argv.end(), args.begin(), args.end());
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const testsupport::SpawnCommand command(argv, {});
        const int spawned = posix_spawn(&pid_, command.Program(), &actions, nullptr, command.Args(), command.Env());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start " + kWriter);
    }
    ~Writer()
    {
        if (pid_ > 0)
            Kill();
        close(out_);
    }

    // The first line it prints, waiting at most a minute; empty when it printed none.
    std::string Line()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char c;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            if (read(out_, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }
    // Ends it outright (no destructor, no handler runs) and reaps it.
    void Kill()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Waits for it to end by itself; its exit code, -1 when it did not exit normally.
    int Wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

int64_t BegunId(Writer& writer)
{
    const std::string line = writer.Line();
    if (line.rfind("begun ", 0) != 0)
        throw std::runtime_error("the writer did not begin a row: '" + line + "'");
    return std::stoll(line.substr(6));
}

std::map<int64_t, Record> ById(const std::vector<Record>& records)
{
    std::map<int64_t, Record> byId;
    for (const Record& r : records)
        byId[r.id] = r;
    return byId;
}

}  // namespace

TEST(RecordProcesses, RowsOfKilledWritersBecomeInterruptedAndLiveOnesStay)
{
    TempDir dir;
    const std::string path = dir.Path("records.sqlite");
    RecordStore mine(path);
    const int64_t myRow = mine.Begin({});

    Writer killed({path, "hold"});
    Writer alive({path, "hold"});
    Writer elsewhere({path, "hold", "another-station"});
    const int64_t killedRow = BegunId(killed);
    const int64_t aliveRow = BegunId(alive);
    const int64_t elsewhereRow = BegunId(elsewhere);
    killed.Kill();
    elsewhere.Kill();

    auto rows = ById(RecordStore(path).Query({}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[killedRow].result, "interrupted");
    EXPECT_FALSE(rows[killedRow].endedAt);
    EXPECT_FALSE(rows[killedRow].durationMs);
    EXPECT_EQ(rows[aliveRow].result, "running");
    EXPECT_EQ(rows[myRow].result, "running");
    // Whether a process on another machine still runs cannot be known here.
    EXPECT_EQ(rows[elsewhereRow].result, "running");

    alive.Kill();
    EXPECT_EQ(mine.MarkInterrupted(), 1);
    rows = ById(mine.Query({}));
    EXPECT_EQ(rows[aliveRow].result, "interrupted");
    EXPECT_EQ(rows[myRow].result, "running");
    mine.Finish(myRow, {});
    EXPECT_EQ(ById(mine.Query({}))[myRow].result, "ok");
}

// A writer killed between a package's entries: the next program to open the store gives the
// unit an interrupted row for the entry that followed, once, however many open it; a package
// the writer finished, and a unit of a writer still running, are left as they are.
TEST(RecordProcesses, AUnitLeftBetweenEntriesByAKilledWriterGetsItsNextEntryInterrupted)
{
    TempDir dir;
    const std::string path = dir.Path("records.sqlite");
    Writer writer({path, "package"});
    const std::string said = writer.Line();
    ASSERT_EQ(said.rfind("between ", 0), 0u) << said;
    const int64_t okRow = std::stoll(said.substr(8));
    EXPECT_EQ(RecordStore(path).Query({}).size(), 3u) << "the writer still runs: its unit may go on";

    writer.Kill();
    RecordStore first(path);
    RecordStore second(path);
    std::vector<Record> rows = second.Query({});
    ASSERT_EQ(rows.size(), 4u);
    const Record& next = rows.front();  // newest first
    const Record ok = ById(rows)[okRow];
    EXPECT_GT(next.id, okRow);
    EXPECT_EQ(next.result, "interrupted");
    EXPECT_EQ(next.port, "/dev/between");
    EXPECT_EQ(next.entryIndex, 1);
    EXPECT_EQ(next.entryCount, std::optional<int64_t>(2));
    EXPECT_EQ(next.unitId, ok.unitId);
    EXPECT_EQ(next.scannedCode, ok.scannedCode);
    EXPECT_EQ(next.portLabel, ok.portLabel);
    EXPECT_EQ(next.fileSha256, ok.fileSha256);
    // Offered when the first entry ended; never taken, never ended.
    EXPECT_EQ(std::optional<std::string>(next.startedAt), ok.endedAt);
    EXPECT_FALSE(next.endedAt);
    EXPECT_FALSE(next.durationMs);
    EXPECT_EQ(next.bytesSent, 0);
    // What only the entry's own header could have said is not made up.
    EXPECT_EQ(next.entryId, -1);
    EXPECT_EQ(next.softwareVersion, "");
    EXPECT_EQ(next.receiverText, "");
    EXPECT_EQ(first.MarkInterrupted(), 0);
    EXPECT_EQ(RecordStore(path).Query({}).size(), 4u);
}

TEST(RecordProcesses, WritersAtOnceLoseNoRow)
{
    TempDir dir;
    const std::string path = dir.Path("shared/records.sqlite");
    constexpr int kRows = 300;
    // A new file: the writers also race to create it and its table.
    Writer first({path, "write", std::to_string(kRows), "first"});
    Writer second({path, "write", std::to_string(kRows), "second"});
    Writer third({path, "write", std::to_string(kRows), "third"});
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(third.Wait(), 0);

    std::map<std::string, std::vector<int64_t>> unitsByPort;
    for (const Record& r : RecordStore(path).Query({})) {
        EXPECT_EQ(r.result, "ok");
        EXPECT_EQ(r.receiverText, r.port + " unit " + std::to_string(r.entryIndex));
        unitsByPort[r.port].push_back(r.entryIndex);
    }
    ASSERT_EQ(unitsByPort.size(), 3u);
    for (auto& [port, units] : unitsByPort) {
        std::sort(units.begin(), units.end());
        std::vector<int64_t> expected(kRows);
        for (int i = 0; i < kRows; ++i)
            expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(units, expected) << port;
    }
}

TEST(RecordProcesses, AReadOnlyFolderIsRefusedWithItsReason)
{
    TempDir dir;
    const std::string folder = dir.Path("locked");
    mkdir(folder.c_str(), 0555);
    std::vector<std::string> argv{kWriter, folder + "/records.sqlite", "write", "1", "p"};
    // The superuser may write anywhere: the writer runs as an ordinary user instead.
    if (geteuid() == 0) {
        chmod(dir.path().c_str(), 0755);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const auto run = testsupport::RunProcess(argv);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot open the records store " + folder + "/records.sqlite: permission denied"),
              std::string::npos)
        << run.err;
}
