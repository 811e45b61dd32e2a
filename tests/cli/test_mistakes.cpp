// The mistakes a person makes at upgradectl, each answered at once and in plain words: a file
// that is not what it should be, a central address that is no database address, the word
// the simulated receiver uses for a failure, a file named relative to where they stand.
// Run as real child processes, started in the test's own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "records/RecordStore.h"
#include "sim/ReceiverSim.h"
#include "support/JsonLines.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "upgradefile/PackageFixture.h"
#include "upgradefile/Rs232Header.h"

using testsupport::JsonLines;
using testsupport::PtyPair;
using testsupport::RunProcess;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;

// upgradectl with `args`, its working folder `folder`, as a person starts it from there.
testsupport::ProcessResult RunIn(const std::string& folder, std::vector<std::string> args,
                                 const std::vector<std::string>& env = {})
{
    args.insert(args.begin(), {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder, kUpgradectl});
    return RunProcess(args, env);
}

std::string Image(std::size_t size)
{
    KelmorToolSet::Rs232Header record;
    record.SetHeader("ACME", "BOX", "HW1", "V1", "001", "APP", "");
    record.Data.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        record.Data[i] = static_cast<char>(i * 13 + 5);
    return record.BuildImage();
}

bool Holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

// Each kind of bad file, through every command that loads one: the file as the person typed
// it, why, and exit code 1, before any port is opened.
TEST(UpgradectlMistakes, EveryCommandNamesTheFileAndWhyItDidNotLoad)
{
    TempDir dir;
    const std::string image = Image(5000);
    std::string payloadFlipped = image;
    payloadFlipped[3000] = static_cast<char>(~payloadFlipped[3000]);
    const std::string package = packagetest::BuildPackage(packagetest::BooterAndApp());

    struct Case {
        std::string name;
        std::string bytes;  // nothing written when empty
        std::string says;   // after "upgradectl: "
    };
    std::vector<Case> cases = {
        {"notes.rs232", "notes for the line",
         "notes.rs232: not an upgrade file (its header does not start with the text \"DLINFO\""},
        {"missing.pck", "", "missing.pck: no such file"},
        {"app.rs232", image.substr(0, 1234), "app.rs232: truncated at byte 1234 (its header announces 5000 bytes"},
        {"app.pck", package.substr(0, package.size() - 20),
         "app.pck: truncated at byte " + std::to_string(package.size() - 20)},
        {"fake.pck", "a package, they said\n", "fake.pck: not a package (a package starts with the text"},
        {"crc.rs232", payloadFlipped, "crc.rs232: damaged: its data does not match the CRC in its header (bad CRC)"},
        {"esc\x1B[2J.rs232", "x", "esc\\x1B[2J.rs232: not an upgrade file"},
    };
    for (const Case& c : cases)
        if (!c.bytes.empty())
            dir.Write(c.name, c.bytes);
    // Root reads any file: the permission case needs an ordinary user.
    if (geteuid() != 0) {
        chmod(dir.Write("locked.rs232", image).c_str(), 0);
        cases.push_back({"locked.rs232", image, "locked.rs232: permission denied"});
    }

    const std::string noPort = dir.Path("ttyNONE");
    for (const Case& c : cases) {
        const std::vector<std::vector<std::string>> commands = {
            {"info", c.name},
            {"send", "--no-records", "--port", noPort, c.name},
            {"station", "--no-records", "--port", noPort, c.name},
            {"job", "new", "job.toml", "--force", "--file", c.name, "--port", "slot 1=" + noPort},
        };
        for (const auto& command : commands) {
            const auto run = RunIn(dir.path(), command);
            EXPECT_EQ(run.exitCode, 1) << command[0] << " " << c.name << "\n" << run.err;
            EXPECT_TRUE(Holds(run.err, "upgradectl: " + c.says)) << command[0] << ", expected: " << c.says << "\n---\n"
                                                                 << run.err;
            EXPECT_FALSE(Holds(run.err, "Rs232 Error")) << "the window's caption is not the reason\n" << run.err;
        }
    }
}

// A --central that is no database address stops the command while its line is read (usage,
// exit 2), from the option or the environment, without showing what could be a password; a
// good one passes on to the next step (here: a port that is not there, exit 1).
TEST(UpgradectlMistakes, CentralAddressIsCheckedBeforeAnythingElse)
{
    TempDir dir;
    dir.Write("app.rs232", Image(300));
    const std::string noPort = dir.Path("ttyNONE");
    const std::string formHint = "give postgresql://";
    const auto send = [&](const std::string& central, const std::vector<std::string>& env = {}) {
        std::vector<std::string> args = {"send", "--no-records", "--port", noPort, "app.rs232"};
        if (!central.empty())
            args.insert(args.begin() + 1, {"--central", central});
        return RunIn(dir.path(), args, env);
    };

    const std::string badForms[] = {"notaurl", "http://line4-db/records", "https://upgrader:s3cret@line4-db/records",
                                    "host=line4-db s3cret"};
    for (const std::string& bad : badForms) {
        const std::vector<testsupport::ProcessResult> runs = {
            send(bad),
            RunIn(dir.path(), {"station", "--central", bad, "--no-records", "--port", noPort, "app.rs232"}),
            RunIn(dir.path(), {"records", "--central", bad}),
        };
        for (const auto& run : runs) {
            EXPECT_EQ(run.exitCode, 2) << bad << "\n" << run.err;
            EXPECT_TRUE(Holds(run.err, "--central: ")) << run.err;
            EXPECT_TRUE(Holds(run.err, formHint)) << run.err;
            EXPECT_FALSE(Holds(run.err, "s3cret")) << run.err;
            EXPECT_FALSE(Holds(run.out + run.err, "ttyNONE")) << "refused before the ports\n" << run.out << run.err;
        }
    }
    EXPECT_TRUE(Holds(send("http://line4-db/records").err, "an address starting http:// is not a PostgreSQL database"));

    const auto fromEnvironment = send("", {"UPGRADETOOL_CENTRAL=notaurl"});
    EXPECT_EQ(fromEnvironment.exitCode, 2) << fromEnvironment.err;
    EXPECT_TRUE(Holds(fromEnvironment.err, "UPGRADETOOL_CENTRAL: not a PostgreSQL database address"))
        << fromEnvironment.err;

    const std::string goodForms[] = {"postgresql://upgrader@127.0.0.1:1/records?sslmode=verify-full",
                                     "postgres:///records?host=/nonexistent-socket-folder",
                                     "host=/nonexistent-socket-folder dbname=records user=upgrader"};
    for (const std::string& good : goodForms) {
        const auto run = send(good, {"UPGRADETOOL_CENTRAL=notaurl"});
        EXPECT_EQ(run.exitCode, 1) << good << "\n" << run.err;
        EXPECT_TRUE(Holds(run.out, "ttyNONE: FAILED, no such port")) << "went on to the ports\n" << run.out << run.err;
        EXPECT_FALSE(Holds(run.err, formHint)) << "--central beats the environment\n" << run.err;
    }
}

// The simulated receiver fails a unit with --result fail; the records take that word too and
// find the rows that say "failed".
TEST(UpgradectlMistakes, RecordsTakeFailForFailed)
{
    TempDir dir;
    const std::string store = dir.Path("records.sqlite");
    {
        KelmorToolSet::RecordStore records(store, {});
        for (const auto result : {KelmorToolSet::AttemptResult::Ok, KelmorToolSet::AttemptResult::Failed}) {
            KelmorToolSet::AttemptStart start;
            start.port = "/dev/ttyUSB0";
            start.filePath = "/srv/app.rs232";
            KelmorToolSet::AttemptEnd end;
            end.result = result;
            records.Finish(records.Begin(start), end);
        }
    }
    const auto fail = RunProcess({kUpgradectl, "records", "--records", store, "--json", "--result", "fail"});
    ASSERT_EQ(fail.exitCode, 0) << fail.err;
    const auto rows = JsonLines(fail.out);
    ASSERT_EQ(rows.size(), 1u) << fail.out;
    EXPECT_EQ(rows[0]["result"], "failed");
    EXPECT_EQ(fail.out, RunProcess({kUpgradectl, "records", "--records", store, "--json", "--result", "failed"}).out);
}

// A file named relative to where the person stands is recorded by its absolute path, so rows
// from every program and folder name it alike.
TEST(UpgradectlMistakes, RelativeFileIsRecordedByItsAbsolutePath)
{
    TempDir dir;
    std::filesystem::create_directory(dir.Path("fw"));
    const std::string image = Image(2000);
    dir.Write("app.rs232", image);
    PtyPair pty;
    sim::SimOptions options;
    options.bootRetry = std::chrono::milliseconds(300);
    options.powerCycles = 1;
    options.expectedImage = image;
    sim::ReceiverSim receiver(pty.master(), options);
    sim::SimRunSummary summary;
    std::thread receiverThread([&] { summary = receiver.Run(); });

    const auto run = RunIn(dir.path(), {"send", "--timeout", "120", "--records", "records.sqlite", "--port", pty.path(),
                                        "fw/../app.rs232"});
    receiver.Stop();
    receiverThread.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const auto stored = RunProcess({kUpgradectl, "records", "--records", dir.Path("records.sqlite"), "--json"});
    const auto rows = JsonLines(stored.out);
    ASSERT_EQ(rows.size(), 1u);
    // The working folder as the system knows it: a TMPDIR behind a link is seen resolved.
    const std::string expected = (std::filesystem::canonical(dir.path()) / "app.rs232").string();
    EXPECT_EQ(rows[0]["file_path"], expected);
    EXPECT_EQ(rows[0]["result"], "ok");
}
