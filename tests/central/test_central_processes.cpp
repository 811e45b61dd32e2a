// The forwarder in a process of its own (forward_store), watched from outside under strace:
// the store's log is on the disk before a row leaves for the central database.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "CentralTestSupport.h"
#include "records/SqliteDatabase.h"
#include "support/ChildProcess.h"

using namespace KelmorToolSet;
using testsupport::ChildProcess;

namespace {

const std::string kForwardStore = FORWARD_STORE_PATH;
const char* const kStrace = "/usr/bin/strace";

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One traced call: when it began (wall-clock seconds) and the call as strace wrote it.
struct TracedCall {
    double at = 0;
    std::string call;
};

// strace -f -ttt lines: "PID SECONDS.MICROS call(...) = result".
std::vector<TracedCall> ReadTrace(const std::string& path)
{
    std::vector<TracedCall> calls;
    std::ifstream trace(path);
    for (std::string line; std::getline(trace, line);) {
        std::istringstream fields(line);
        std::string pid;
        TracedCall call;
        if (fields >> pid >> call.at >> std::ws && std::getline(fields, call.call))
            calls.push_back(call);
    }
    return calls;
}

// Makes the forwarder stop when the test leaves, however it leaves.
struct StopFile {
    std::string path;
    ~StopFile() { std::ofstream{path}; }
};

}  // namespace

TEST_F(CentralTest, RowsAreOnTheDiskBeforeTheyLeave)
{
    if (access(kStrace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
    TempDir dir;
    const std::string store = NewStore(dir, "line-8");
    // Another program writing the store as the front ends do (the log, synchronous=NORMAL: a
    // commit only appends to the log) and keeping it open, so nothing checkpoints the log.
    SqliteDatabase writer(store, 5000);
    writer.Execute("PRAGMA synchronous = NORMAL");
    AddRecord(writer, FinishedRecord(1, "line-8", "2026-12-15T07:00:00.000Z", "/dev/ttyUSB0", "ok"));

    const std::string trace = dir.Path("trace");
    // The leak check of a sanitizer build cannot run under a tracer; everything else can.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string untracedLeakCheck =
        "ASAN_OPTIONS=" + std::string(sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
    ChildProcess forwarder({kStrace, "-f", "-y", "-ttt", "-s", "64", "-e", "trace=fsync,fdatasync,sendto", "-o", trace,
                            kForwardStore, store, url, "file:" + dir.Path("stop"), "5000"},
                           {untracedLeakCheck}, dir.Path("forward.out"));
    StopFile stop{dir.Path("stop")};
    ASSERT_TRUE(Eventually([&] { return CentralRows(readerUrl).size() == 1; }, 60)) << forwarder.Output();
    // A row committed now is in the log but not yet on the disk: a power cut could take it.
    AddRecord(writer, FinishedRecord(2, "line-8", "2026-12-15T07:05:00.000Z", "/dev/ttyUSB0", "ok"));
    const double committed = WallSeconds();
    ASSERT_TRUE(Eventually([&] { return CentralRows(readerUrl).size() == 2; }, 60)) << forwarder.Output();
    std::ofstream{stop.path};
    ASSERT_EQ(forwarder.Wait(60), 0) << forwarder.Output();

    // The insert that carried row 2, and a sync of the store's log between its commit and then.
    double sent = 0;
    for (const TracedCall& call : ReadTrace(trace))
        if (call.at > committed && call.call.find("sendto(") == 0 &&
            call.call.find("INSERT INTO upgrades") != std::string::npos) {
            sent = call.at;
            break;
        }
    ASSERT_GT(sent, 0) << "no insert traced after the commit; the trace is in " << trace;
    bool synced = false;
    for (const TracedCall& call : ReadTrace(trace))
        synced = synced || (call.at > committed && call.at < sent &&
                            (call.call.find("fdatasync(") == 0 || call.call.find("fsync(") == 0) &&
                            call.call.find("-wal>") != std::string::npos);
    EXPECT_TRUE(synced) << "row 2 left before the store's log reached the disk";
}
