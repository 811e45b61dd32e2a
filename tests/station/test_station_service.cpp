// upgradectl station as a service runs it, the real program over pty pairs with simulated
// receivers: the job's hooks (their facts, their record, a failing one on its slot's line, a
// slow one holding no unit), the service manager told "ready" only once every port is open,
// and a termination request that stops it at once with its rows written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <future>
#include <map>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "records/Sha256.h"
#include "records/SqliteDatabase.h"
#include "sim/ReceiverSim.h"
#include "support/ChildProcess.h"
#include "support/JsonLines.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"

using testsupport::ChildProcess;
using testsupport::JsonLines;
using testsupport::PtyPair;
using testsupport::RunProcess;
using namespace std::chrono_literals;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
// Longer than the quiet time after which a station arms a line again (about 6 s).
constexpr auto kQuietGap = 12s;

std::string WriteUpgradeFile(const TempDir& dir, std::size_t size)
{
    return testsupport::WriteTestUpgradeFile(
        dir, "app.rs232", size, [](std::size_t i) { return static_cast<char>(i * 7 + 3); }, "V7");
}

sim::SimOptions OneUnit()
{
    sim::SimOptions options;
    options.bootRetry = 300ms;
    options.powerCycles = 1;
    options.answerTimeout = 10s;
    return options;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string JobText(const std::string& file, const std::string& store, const std::string& port,
                    const std::string& extra)
{
    return "name = \"hooks\"\nfile = \"" + file + "\"\nsha256 = \"" + KelmorToolSet::Sha256::FileHex(file) +
           "\"\nrecords = \"" + store + "\"\n" + extra + "[[port]]\nlabel = \"slot 1\"\nport = \"" + port + "\"\n";
}

std::map<int64_t, nlohmann::json> StoredById(const std::string& store)
{
    std::map<int64_t, nlohmann::json> rows;
    for (const auto& row : JsonLines(RunProcess({kUpgradectl, "records", "--records", store, "--json"}).out))
        rows[row["id"].get<int64_t>()] = row;
    return rows;
}

struct HookRunSeen {
    std::string hook, outcome, message;
    std::optional<int64_t> exitStatus, upgradeId;
};

std::vector<HookRunSeen> HookRuns(const std::string& store)
{
    KelmorToolSet::SqliteDatabase db(store, 5000);
    auto query = db.Prepare("SELECT hook, outcome, exit_status, message, upgrade_id FROM hook_runs ORDER BY id");
    std::vector<HookRunSeen> runs;
    while (query.Step())
        runs.push_back({query.Text(0), query.Text(1), query.Text(3), query.OptionalInt(2), query.OptionalInt(4)});
    return runs;
}

// The service manager's end of NOTIFY_SOCKET: a datagram socket the test owns.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path);
    }
    ~NotifySocket() { close(fd_); }
    // Every message that came so far, without waiting.
    std::vector<std::string> Take()
    {
        char bytes[4096];
        for (;;) {
            const ssize_t got = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got < 0)
                break;
            messages_.emplace_back(bytes, static_cast<std::size_t>(got));
        }
        return messages_;
    }
    bool Said(const std::string& what)
    {
        for (const std::string& message : Take())
            if (message.find(what) != std::string::npos)
                return true;
        return false;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::vector<std::string> messages_;
};

}  // namespace

// Two units on one slot. The start hook fails: said on the slot's line and recorded. The end
// hook is handed each unit's stored row and facts; the first one hangs until the test lets
// it go, and the second unit is served and recorded meanwhile.
TEST(StationHooks, FactsRowsRecordAndASlowHookHoldsNoUnit)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 20000);
    const std::string store = dir.Path("records.sqlite");
    const std::string release = dir.Path("seen/release");
    const std::string start = dir.Write("start.sh", "echo 'label printer offline' >&2\nexit 5\n");
    const std::string end = dir.Write("end.sh", R"(n=$(ls "$1" | grep -c '^env-')
env | grep '^UPGRADETOOL_' | sort > "$1/env-$n"
cat > "$1/row-$n"
if [ "$n" = 0 ]; then
  while [ ! -e "$1/release" ]; do sleep 0.1; done
fi
)");
    mkdir(dir.Path("seen").c_str(), 0700);
    PtyPair slot;
    const std::string job = dir.Write(
        "job.toml", JobText(file, store, slot.path(),
                            "units = 2\nhook_time_limit = 120\non_unit_start = [\"/bin/sh\", \"" + start +
                                "\"]\non_unit_end = [\"/bin/sh\", \"" + end + "\", \"" + dir.Path("seen") + "\"]\n"));
    ChildProcess station({kUpgradectl, "station", "--json", "--job", job}, {}, dir.Path("station.out"));
    ASSERT_TRUE(WaitFor([&] { return Count(station.Output(), "EventReady") >= 1; }, 60s)) << station.Output();

    EXPECT_TRUE(sim::ReceiverSim(slot.master(), OneUnit()).Run().allCorrect);
    ASSERT_TRUE(WaitFor([&] { return Exists(dir.Path("seen/row-0")); }, 60s)) << station.Output();
    std::this_thread::sleep_for(kQuietGap);
    EXPECT_TRUE(sim::ReceiverSim(slot.master(), OneUnit()).Run().allCorrect);
    ASSERT_TRUE(WaitFor([&] { return Count(station.Output(), "\"record\"") >= 2; }, 60s))
        << "the second unit waits for the first unit's hook\n" << station.Output();
    EXPECT_FALSE(Exists(dir.Path("seen/row-1"))) << "hooks run one after another";
    std::ofstream(release).put('x');
    ASSERT_EQ(station.Wait(180), 0) << station.Output();
    const std::string out = station.Output();
    EXPECT_EQ(Count(out, "slot 1: on_unit_start exited 5: label printer offline"), 2u) << out;

    const auto stored = StoredById(store);
    ASSERT_EQ(stored.size(), 2u);
    std::vector<int64_t> ids;
    for (int n = 0; n < 2; ++n) {
        const nlohmann::json row = nlohmann::json::parse(Read(dir.Path("seen/row-" + std::to_string(n))));
        ASSERT_TRUE(stored.count(row["id"].get<int64_t>())) << row.dump();
        const nlohmann::json& same = stored.at(row["id"].get<int64_t>());
        for (const char* column : {"result", "port", "port_label", "file_sha256", "job_sha256", "started_at", "ended_at"})
            EXPECT_EQ(row[column], same[column]) << column;
        ids.push_back(row["id"].get<int64_t>());
        const std::string env = Read(dir.Path("seen/env-" + std::to_string(n)));
        for (const std::string& fact : std::vector<std::string>{
                 "UPGRADETOOL_SLOT=slot 1\n", "UPGRADETOOL_PORT=" + slot.path() + "\n", "UPGRADETOOL_RESULT=ok\n",
              "UPGRADETOOL_ROW_ID=" + std::to_string(ids.back()) + "\n", "UPGRADETOOL_SOFTWARE_VERSION=V7\n",
              "UPGRADETOOL_FILE_SHA256=" + same["file_sha256"].get<std::string>() + "\n",
              "UPGRADETOOL_JOB_SHA256=" + KelmorToolSet::Sha256::FileHex(job) + "\n", "UPGRADETOOL_UNIT_ID=\n",
              "UPGRADETOOL_SCANNED_CODE=\n"})
            EXPECT_NE(env.find(fact), std::string::npos) << fact << " in\n" << env;
        EXPECT_NE(env.find("UPGRADETOOL_STARTED_AT=20"), std::string::npos) << env;
        EXPECT_NE(env.find("UPGRADETOOL_DURATION_MS="), std::string::npos) << env;
    }
    EXPECT_NE(ids[0], ids[1]);

    std::map<std::string, std::vector<std::string>> runs;
    for (const HookRunSeen& run : HookRuns(store)) {
        runs[run.hook].push_back(run.outcome + " " + (run.exitStatus ? std::to_string(*run.exitStatus) : "-") + " " +
                                 run.message);
        if (run.hook == "on_unit_end") {
            ASSERT_TRUE(run.upgradeId);
            EXPECT_TRUE(*run.upgradeId == ids[0] || *run.upgradeId == ids[1]);
        }
    }
    const std::vector<std::string> failedStarts(2, "failed 5 label printer offline");
    EXPECT_EQ(runs["on_unit_start"], failedStarts);
    EXPECT_EQ(runs["on_unit_end"], std::vector<std::string>(2, "ok 0 "));
}

// One port is not there at first: the service manager hears why it is not ready, and READY=1
// only once the port opens. A termination request then lets the unit under way finish, serves
// no new one, and the program ends cleanly with the unit's row written.
TEST(StationService, ReadyOnlyOnceEveryPortIsOpenAndTermStopsCleanly)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 20000);
    const std::string store = dir.Path("records.sqlite");
    const std::string late = dir.Path("ttyLATE");
    PtyPair first, second;
    NotifySocket manager(dir.Path("notify"));
    ChildProcess station({kUpgradectl, "station", "--json", "--records", store, "--port", "slot 1=" + late, "--port",
                          "slot 2=" + second.path(), file},
                         {"NOTIFY_SOCKET=" + dir.Path("notify")}, dir.Path("station.out"));
    ASSERT_TRUE(WaitFor([&] { return manager.Said("STATUS=waiting for ports to open: slot 1"); }, 60s))
        << station.Output();
    ASSERT_TRUE(WaitFor([&] { return Count(station.Output(), "slot 1: cannot open") >= 1; }, 60s)) << station.Output();
    EXPECT_FALSE(manager.Said("READY=1")) << "slot 1 has not opened";
    ASSERT_EQ(symlink(first.path().c_str(), late.c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return manager.Said("READY=1"); }, 60s)) << station.Output();

    auto unit = std::async(std::launch::async, [&second] {
        sim::SimOptions options = OneUnit();
        options.writeTime = 6s;  // still writing its flash when the station is stopped
        options.answerTimeout = 3s;
        sim::ReceiverSim(second.master(), options).Run();
    });
    ASSERT_TRUE(WaitFor([&] { return Count(station.Output(), "EventWriteProgress") >= 1; }, 60s)) << station.Output();
    station.Signal(SIGTERM);
    EXPECT_EQ(station.Wait(60), 130) << station.Output();
    EXPECT_TRUE(manager.Said("STOPPING=1"));
    const std::string out = station.Output();
    EXPECT_NE(out.find("upgradectl: finishing 1 unit under way, no new unit is served"), std::string::npos) << out;
    const auto stored = StoredById(store);
    ASSERT_EQ(stored.size(), 1u) << out;
    EXPECT_EQ(stored.begin()->second["result"], "ok");
    EXPECT_EQ(stored.begin()->second["port_label"], "slot 2");
    unit.get();
}
