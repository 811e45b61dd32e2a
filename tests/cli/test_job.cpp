// upgradectl job, run as a real child process: job files refused with the place of the
// mistake, jobs checked against their file and ports, and jobs written by `job new` read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "records/Sha256.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"

using testsupport::RunProcess;

namespace {

// The build must define UPGRADECTL_PATH as a string literal, the path of the program to start;
// without it this does not compile.
const std::string kUpgradectl = UPGRADECTL_PATH;

// Lines 1 and 2 of most refused jobs, and a port that is fine.
const std::string kFile = "file = \"app.rs232\"\n";
// Has the right form, 64 hex digits, but belongs to no file. The refused jobs never get as far as
// comparing it: their test writes no app.rs232 at all, so each refusal has to come from the job's
// text.
const std::string kSha = "sha256 = \"" + std::string(64, 'a') + "\"\n";
const std::string kPort = "[[port]]\nlabel = \"slot 1\"\nport = \"/dev/ttyS0\"\n";

std::string Upper(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as empty
    // text, so a comparison with expected contents fails instead of the helper.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A valid upgrade file in `folder` of the test's directory; `version` tells files apart.
std::string WriteFirmware(const TempDir& dir, const std::string& name, const std::string& version)
{
    // For a bare name such as app.rs232 the parent is the test's directory itself, and
    // create_directories accepts a folder that is already there.
    std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
    return testsupport::WriteTestUpgradeFile(
        dir, name, 300, [](std::size_t i) { return static_cast<char>(i * 13); }, version);
}

// A TCP port on 127.0.0.1 that takes connections (the system accepts them for it), for a
// network port that opens; closed with the object.
class Listener {
public:
    // Binds to port 0, which the zeroed address holds, so the system picks a free port and
    // parallel runs do not collide; getsockname then overwrites the address with the one chosen.
    // After listen the system completes up to about 8 waiting connections by itself, so no accept
    // is needed.
    Listener()
    {
        // SOCK_CLOEXEC keeps the programs started by the tests from inheriting the listening
        // socket.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The form a job's port takes for a plain TCP connection; the number differs from run to run,
    // so expected output has to be built from this.
    std::string Url() const { return "socket://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

// Each row is written over the same job.toml and checked in a new process. A job that cannot be
// understood ends with exit code 2, unlike one that is well formed but cannot run, which ends with
// 1.
TEST(UpgradectlJob, RefusedJobsNameTheLineAndColumnOfTheMistake)
{
    TempDir dir;
    struct Case {
        std::string toml;
        std::string at;  // LINE:COLUMN
        std::string says;
    };
    // A second port that is fine, for the row with two unknown keys, so that those keys are its
    // only mistakes.
    const std::string secondPort = "[[port]]\nlabel = \"slot 2\"\nport = \"/dev/ttyS1\"\n";
    // Lines and columns count from 1. A bad value is placed at the value: "retries = " is 10
    // characters, so its value stands at 3:11. An unknown key is placed at the key, a missing one
    // at 1:1, or at the [[port]] header if the port lacks it. In the row with five closing quotes,
    // two belong to the string, which ends at column 16; the stray character after the space is
    // therefore at 18.
    const Case cases[] = {
        {kFile + kSha + "retries = \n" + kPort, "3:11", "expected value"},
        {kFile + kSha + "retries = 1\nretries = 2\n" + kPort, "4:", "retries"},
        {kFile + kSha + "bogus = 1\n" + kPort, "3:1", "unknown key \"bogus\""},
        {kFile + kSha + "retries = \"1\"\n" + kPort, "3:11", "\"retries\" must be an integer, not a string"},
        {kFile + kSha + "retries = -1\n" + kPort, "3:11", "\"retries\" must be from 0 to 10, not -1"},
        {kFile + kSha + "retries = 11\n" + kPort, "3:11", "\"retries\" must be from 0 to 10, not 11"},
        {kFile + kSha + "health_after = 1.5\n" + kPort, "3:16", "\"health_after\" must be an integer"},
        {kFile + kSha + "units = true\n" + kPort, "3:9", "\"units\" must be an integer, not a boolean"},
        {kFile + kSha + "name = \"\"\n" + kPort, "3:8", "\"name\" is empty"},
        {kFile + kSha + "records = 7\n" + kPort, "3:11", "\"records\" must be a string"},
        {kFile + kSha + "serve = 8080\n" + kPort, "3:9", "\"serve\" must be a string"},
        {kFile + kSha + "insecure_central = \"yes\"\n" + kPort, "3:20", "\"insecure_central\" must be true or false"},
        {kFile + kSha + "unit_id = 'S/N: ([0-9]'\n" + kPort, "3:11", "\"unit_id\" does not compile"},
        {kFile + kSha + "on_unit_end = \"curl -d @- http://mes\"\n" + kPort, "3:15",
         "\"on_unit_end\" must be an array of strings (the program, then its arguments), not a string"},
        {kFile + kSha + "on_unit_end = []\n" + kPort, "3:15", "\"on_unit_end\" is empty"},
        {kFile + kSha + "on_unit_start = [\"/bin/x\", 3]\n" + kPort, "3:28", "must be a string, not an integer"},
        {kFile + kSha + "on_unit_start = [\"\"]\n" + kPort, "3:17", "\"on_unit_start\" names no program"},
        {kFile + kSha + "on_unit_end = [\"/bin/x\", \"a\\nb\"]\n" + kPort, "3:26", "holds a control character"},
        {kFile + kSha + "hook_time_limit = 0\n" + kPort, "3:19", "must be at least 1 second"},
        {kFile + kSha + "hook_time_limit = 601\n" + kPort, "3:19", "\"hook_time_limit\" must be from 0 to 600"},
        {kFile + "sha256 = \"abc\"\n" + kPort, "2:10", "\"sha256\" must be 64 hex digits"},
        {kFile + "sha256 = \"" + std::string(63, 'a') + "g\"\n" + kPort, "2:10", "64 hex digits"},
        {kSha + kPort, "1:1", "missing \"file\""},
        {kFile + kPort, "1:1", "missing \"sha256\""},
        {kFile + kSha, "1:1", "missing \"port\""},
        {kFile + kSha + "port = []\n", "3:8", "\"port\" holds no port"},
        {kFile + kSha + "[port]\nlabel = \"a\"\nport = \"/dev/ttyS0\"\n", "3:1", "must be an array of tables"},
        {kFile + kSha + "port = [\"/dev/ttyS0\"]\n", "3:9", "each port must be a table"},
        {kFile + kSha + "[[port]]\nport = \"/dev/ttyS0\"\n", "3:1", "has no \"label\""},
        {kFile + kSha + "[[port]]\nlabel = \"slot 1\"\n", "3:1", "has no \"port\""},
        {kFile + kSha + kPort + "baud = 115200\n", "6:1", "unknown key \"baud\" in a [[port]]"},
        {kFile + kSha + "[[port]]\nlabel = \"\"\nport = \"/dev/ttyS0\"\n", "4:9", "\"label\" is empty"},
        {kFile + kSha + "[[port]]\nlabel = \"slot=1\"\nport = \"/dev/ttyS0\"\n", "4:9", "must not hold '='"},
        {kFile + kSha + "[[port]]\nlabel = \"slot 1\"\nport = \"\"\n", "5:8", "\"port\" is empty"},
        {kFile + kSha + kPort + "[[port]]\nlabel = \"slot 1\"\nport = \"/dev/ttyS1\"\n", "7:9",
         "label \"slot 1\" is already used at line 4"},
        {kFile + kSha + kPort + "[[port]]\nlabel = \"slot 2\"\nport = \"/dev/ttyS0\"\n", "8:8",
         "port \"/dev/ttyS0\" is already used at line 5"},
        {kFile + kSha + "[[port]]\nlabel = \"slot 1\"\nport = \"rfc2217://10.0.4.20\"\n", "5:8",
         "is not a network port"},
        // Outside quotes and comments only ASCII may stand; quotes inside strings are theirs.
        {"\xEF\xBB\xBB" + kFile + kSha + kPort, "1:1", "other than ASCII outside quotes"},
        {kFile + kSha + "retries = 1 \xC2\xA1\n" + kPort, "3:13", "other than ASCII outside quotes"},
        {kFile + kSha + "name = \"say \\\"hi\\\"\" \xC2\xA1\n" + kPort, "3:21", "other than ASCII"},
        {kFile + kSha + "name = \"\"\"a\"\"\"\"\" \xEF\xBB\xBB\n" + kPort, "3:18", "other than ASCII"},
        // Of two mistakes, the first in the file is said.
        {kFile + kSha + "zz = 1\naa = 2\n" + kPort + secondPort, "3:1", "unknown key \"zz\""},
    };
    for (const Case& c : cases) {
        const std::string job = dir.Write("job.toml", c.toml);
        const auto run = RunProcess({kUpgradectl, "job", "check", job});
        EXPECT_EQ(run.exitCode, 2) << c.toml << run.out << run.err;
        // The row that sets retries twice gives only "4:", leaving its column open, since the
        // second line is what matters there.
        EXPECT_TRUE(Holds(run.err, "job.toml:" + c.at)) << c.toml << run.err;
        EXPECT_TRUE(Holds(run.err, c.says)) << c.toml << run.err;
    }
    // A job file that cannot be read counts as a refused job, with the same exit code 2, but has
    // no line or column to name.
    const auto missing = RunProcess({kUpgradectl, "job", "check", dir.Path("missing.toml")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(Holds(missing.err, "missing.toml: cannot be read (")) << missing.err;
}

TEST(UpgradectlJob, CheckShowsWhatAGoodJobWillDo)
{
    TempDir dir;
    // Paths in the job are its folder's, whatever folder upgradectl is started in.
    const std::string firmware = WriteFirmware(dir, "firmware/app.rs232", "SW0203");
    const std::string hash = KelmorToolSet::Sha256::FileHex(firmware);
    // Stops here if the hash is not complete, before it goes into the job and the expected output.
    ASSERT_EQ(hash.size(), 64u);
    std::filesystem::create_directories(dir.Path("hooks"));
    // A hook with a slash in its name is looked for from the job's folder and must exist for the
    // check to pass; the bare name curl in the same job is left to PATH.
    dir.Write("hooks/label", "#!/bin/sh\n");
    // Gives a real terminal device that can be opened like a serial port. Both it and the listener
    // have to live until the check has run, or their ports would no longer open.
    const testsupport::PtyPair pty;
    const std::string& device = pty.path();
    const Listener server;
    // The comments hold quotes, an apostrophe and characters beyond ASCII on purpose: a scan that
    // took a quote in a comment for the start of a string would lose track of what is quoted and
    // refuse a good job. The hash goes in upper case to show that case does not matter.
    const std::string job = dir.Write("line4.toml",
                                      "# line 4 \xE2\x80\x94 \"the caf\xC3\xA9's\" boxes\n"
                                      "file = \"firmware/app.rs232\"\n"
                                      "sha256 = \"" + Upper(hash) + "\"\n"
                                      "unit_id = 'S/N: *([0-9A-Z]{8})'\n"
                                      "retries = 2\nhealth_after = 0\nunits = 40  # \xC2\xA1 ' \"\n"
                                      "records = \"records/line4.sqlite\"\n"
                                      "central = \"postgresql://line4:hunter2@db/records\"\n"
                                      "insecure_central = true\n"
                                      "on_unit_end = [\"hooks/label\", \"a b\"]\non_unit_start = [\"curl\"]\n"
                                      "[[port]]\nlabel = \"slot 1\"\nport = \"" + device + "\"\n"
                                      "[[port]]\nlabel = \"slot 2\"\nport = \"" + server.Url() + "\"\n");
    const auto run = RunProcess({kUpgradectl, "job", "check", job});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string& out = run.out;
    // The two port rows are padded to the longer address: with a device of 10 characters and a URL
    // of 24, the first row gets 14 spaces and then the usual two before "opens". The first row's
    // subtraction is unsigned, so it needs a device path no longer than the URL, as /dev/pts/3 is.
    const std::string shownLines[] = {
        "job:           line4\n",  // no name: the file's
        "job SHA-256:   " + KelmorToolSet::Sha256::FileHex(job) + "\n",
        "file:          " + dir.Path("firmware/app.rs232") + "\n",
        "file SHA-256:  " + hash + ", as the job expects\n",  // written upper case, kept lower
        "rs232, 1 entry\n",
        "software version SW0203, data type",
        "retries:       2\n",
        "health after:  off\n",
        "units:         40\n",
        "unit id:       S/N: *([0-9A-Z]{8})\n",
        "on_unit_start: curl (looked for on PATH when it runs)\n",
        "on_unit_end:   " + dir.Path("hooks/label") + " a b\n",
        "hook limit:    10 s\n",
        "records:       " + dir.Path("records/line4.sqlite") + "\n",
        "central:       postgresql://line4:***@db/records (not verified: insecure_central = true)\n",
        "ports:         2\n",
        "slot 1  " + device + std::string(server.Url().size() - device.size(), ' ') + "  opens\n",
        "slot 2  " + server.Url() + std::string(device.size() - std::min(device.size(), server.Url().size()), ' ') +
            "  opens\n",
        "the job can run\n",
    };
    for (const std::string& line : shownLines)
        EXPECT_TRUE(Holds(out, line)) << line << "\n---\n" << out;
    // The central line shows *** for the password; this makes sure no other line of the output
    // gives it away.
    EXPECT_FALSE(Holds(out, "hunter2")) << out;
    EXPECT_TRUE(Holds(out, "db")) << out;
}

// These jobs are well formed, so the check goes on to the file, ports, store, address and hooks
// and ends with exit code 1. Each row has one thing wrong and keeps the rest good, so the message
// can only come from that.
TEST(UpgradectlJob, CheckSaysWhyAJobCannotRun)
{
    TempDir dir;
    const std::string firmware = WriteFirmware(dir, "app.rs232", "V1");
    // The hash of another valid upgrade file, told apart by its version, so the mismatch is
    // between two real hashes.
    const std::string other = KelmorToolSet::Sha256::FileHex(WriteFirmware(dir, "other.rs232", "V2"));
    const std::string hash = KelmorToolSet::Sha256::FileHex(firmware);
    // Used in two rows: as the firmware, with its own correct hash so that the check gets past the
    // hash to the format, and as a records store that is not a database.
    const std::string notFirmware = dir.Write("notes.rs232", "not an upgrade file");
    const testsupport::PtyPair pty;
    const std::string& device = pty.path();
    // Exists but is an ordinary file, so opening it as a port fails for another reason than the
    // missing ttyGONE.
    const std::string notAPort = dir.Write("ttyFAKE0", "");
    // Stands where a row's records path needs a folder, so that folder cannot be created.
    const std::string aFile = dir.Write("records.txt", "");
    // Builds the text of a job with one port. Whatever is in `more` goes before [[port]], because
    // in TOML a key after a table header belongs to that table and would be refused there as
    // unknown.
    const auto job = [&](const std::string& file, const std::string& sha256, const std::string& port,
                         const std::string& more = "") {
        return "file = \"" + file + "\"\nsha256 = \"" + sha256 + "\"\n" + more + "[[port]]\nlabel = \"slot 1\"\nport = \"" +
               port + "\"\n";
    };
    struct Case {
        std::string toml;
        std::vector<std::string> says;
    };
    // As `station --job` would meet them: the file, the ports as it opens them, the store it
    // records into and the address it forwards to.
    const Case cases[] = {
        {job("app.rs232", other, device), {"app.rs232 has SHA-256 " + hash + ", the job expects " + other}},
        {job("app.rs232", hash, dir.Path("ttyGONE")),
         {"port \"slot 1\" (" + dir.Path("ttyGONE") + ") cannot be opened: no such port (is the adapter plugged in?)"}},
        {job("app.rs232", hash, notAPort), {"port \"slot 1\" (" + notAPort + ") cannot be opened: "}},
        {job("app.rs232", hash, "socket://127.0.0.1:1"), {"port \"slot 1\" (socket://127.0.0.1:1) cannot be opened: "}},
        {job("notes.rs232", KelmorToolSet::Sha256::FileHex(notFirmware), device),
         {dir.Path("notes.rs232") + ": not an upgrade file ("}},
        {job("gone.rs232", hash, device), {"gone.rs232 cannot be read, the job expects SHA-256 " + hash}},
        {job("app.rs232", hash, device, "records = \"records.txt/line4.sqlite\"\n"),
         {"cannot open the records store " + dir.Path("records.txt/line4.sqlite") + ": cannot create the folder " +
          dir.Path("records.txt") + ": " + aFile + " is not a folder"}},
        {job("app.rs232", hash, device, "records = \"notes.rs232\"\n"),
         {"cannot open the records store " + notFirmware + ": not a database"}},
        {job("app.rs232", hash, device, "central = \"http://db.example/records\"\n"), {"central: an address starting http:// is not a PostgreSQL database"}},
        {job("app.rs232", hash, device, "on_unit_end = [\"hooks/gone\"]\n"),
         {"on_unit_end: " + dir.Path("hooks/gone") + " is not there"}},
    };
    for (const Case& c : cases) {
        const auto run = RunProcess({kUpgradectl, "job", "check", dir.Write("job.toml", c.toml)});
        EXPECT_EQ(run.exitCode, 1) << c.toml << run.out << run.err;
        // The verdict goes to standard output and the reasons to standard error, so each is looked
        // for in its own stream.
        EXPECT_TRUE(Holds(run.out, "the job cannot run\n")) << run.out;
        for (const std::string& text : c.says)
            EXPECT_TRUE(Holds(run.err, text)) << text << "\n---\n" << run.err;
    }
}

// The two commands are checked against each other: what `job new` writes has to pass `job check`
// with the same name, labels, ports and file.
TEST(UpgradectlJob, NewWritesAJobThatCheckReadsBack)
{
    TempDir dir;
    const std::string firmware = WriteFirmware(dir, "firmware/app.rs232", "SW0203");
    // The job lies in a folder beside the firmware's, so the path written into it has to climb out
    // with "../" to be right from where the job is.
    std::filesystem::create_directories(dir.Path("jobs"));
    const testsupport::PtyPair pty;
    const std::string& device = pty.path();
    const Listener server;
    const std::string job = dir.Path("jobs/line4.toml");
    const std::string name = "line 4 \\ \"SW0203\"";
    // Each --port is LABEL=PORT. The quotes in the first label need the same escaping as the name,
    // and no shell takes them off because the arguments go to RunProcess as a list.
    const auto run = RunProcess({kUpgradectl, "job", "new", job, "--file", firmware, "--name", name, "--port",
                                 "slot \"1\" left=" + device, "--port", "bay 2=" + server.Url()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string text = ReadAll(job);
    EXPECT_TRUE(Holds(text, "file = \"../firmware/app.rs232\"\n")) << text;
    EXPECT_TRUE(Holds(text, "sha256 = \"" + KelmorToolSet::Sha256::FileHex(firmware) + "\"\n")) << text;
    // The hash is of the job file itself, not of the firmware, and must match the bytes as they
    // finally lie on disk.
    EXPECT_TRUE(Holds(run.out, KelmorToolSet::Sha256::FileHex(job))) << run.out;

    const auto check = RunProcess({kUpgradectl, "job", "check", job});
    ASSERT_EQ(check.exitCode, 0) << text << check.out << check.err;
    EXPECT_TRUE(Holds(check.out, "job:           " + name + "\n")) << check.out;
    // Labels are padded to the longest one: slot "1" left has 13 characters, so bay 2 gets 8
    // spaces to match and two more before the port.
    EXPECT_TRUE(Holds(check.out, "slot \"1\" left  " + device)) << check.out;
    EXPECT_TRUE(Holds(check.out, "bay 2          " + server.Url())) << check.out;
    // The job's folder and the relative path are joined as they are, so "jobs/.." stays in the
    // shown path.
    EXPECT_TRUE(Holds(check.out, "file:          " + dir.Path("jobs/../firmware/app.rs232"))) << check.out;
}

// Every refusal has to leave the job already there untouched, also when --force allows replacing
// it.
TEST(UpgradectlJob, NewRefusesWhatWouldNotMakeAJob)
{
    TempDir dir;
    const std::string firmware = WriteFirmware(dir, "app.rs232", "V1");
    const std::string job = dir.Write("job.toml", "# an engineer's job, kept\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {{"--file", firmware, "--port", "slot 1=/dev/ttyS0"}, 1, "exists (--force replaces it)"},
        {{"--force", "--file", firmware, "--port", "/dev/ttyS0"}, 2, "no label"},
        {{"--force", "--file", firmware, "--port", "slot 1=/dev/ttyS0", "--port", "slot 1=/dev/ttyS1"}, 2,
         "job.toml:22:9: label \"slot 1\" is already used at line 18"},
        {{"--force", "--file", dir.Write("notes.rs232", "not firmware"), "--port", "slot 1=/dev/ttyS0"}, 1,
         dir.Path("notes.rs232") + ": not an upgrade file ("},
        {{"--force", "--file", firmware}, 2, "--port"},
    };
    // The table is built whole before the first run, so notes.rs232 is on disk from the start.
    // Together with app.rs232 and job.toml that makes the three entries counted after the loop; a
    // leftover temporary file would make a fourth.
    for (const Case& c : cases) {
        // The options follow the job's path here, as they do in the other calls of `job new`.
        std::vector<std::string> argv{kUpgradectl, "job", "new", job};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = RunProcess(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says << "\n" << run.out << run.err;
        EXPECT_TRUE(Holds(run.err, c.says)) << c.says << "\n---\n" << run.err;
        EXPECT_EQ(ReadAll(job), "# an engineer's job, kept\n");
    }
    // Nothing written beside it on the way.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 3);

    // The same arguments as the first refused row plus --force, so only that option makes the
    // difference. Job and firmware share a folder, so the path written is the bare file name.
    const auto forced = RunProcess({kUpgradectl, "job", "new", job, "--force", "--file", firmware, "--port",
                                    "slot 1=/dev/ttyS0"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(Holds(ReadAll(job), "file = \"app.rs232\"\n"));
}
