// What `upgradectl records` exports stays data, whoever wrote the texts: a receiver that
// prints formulas and terminal escape sequences, a code scanned from a hostile label. The CSV
// is read back by a real spreadsheet program (LibreOffice headless, skipped where it is not
// installed), and every form is printed onto a real pseudo-terminal whose bytes are checked.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "records/RecordFields.h"
#include "records/RecordStore.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using testsupport::RunProcess;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;

// A terminal that meets these changes its title, sets the clipboard to a shell command,
// and types its answers to the cursor query into the shell (7-bit, 8-bit and UTF-8 C1 forms).
const std::string kEscapes = "\x1b]0;owned\x07\x1b]52;c;ZWNobyBvd25lZA==\x07\x1b[6n\x9b" "6n\xc2\x9b" "6n";

// Texts a hostile receiver or label can put in a row, each one a formula to a spreadsheet.
struct Hostile {
    const char* column;
    std::string text;
};
const std::vector<Hostile> kHostile = {
    {"unit_id", "=1+1"},
    {"scanned_code", "=HYPERLINK(\"http://example.invalid/x\",\"scanned\")"},
    {"software_version", "-5"},
    {"port_label", "@SUM(1;2)"},
    {"job_name", "+cmd"},
    {"data_type_name", "\r=2+2"},
    {"receiver_text", "\t=3+3\r\n" + kEscapes + "\r\nUpgrade OK!\n"},
};

std::string HostileText(const std::string& column)
{
    for (const Hostile& hostile : kHostile)
        if (column == hostile.column)
            return hostile.text;
    return std::string();
}

std::size_t ColumnOf(const std::string& name)
{
    const auto& names = RecordColumnNames();
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// RFC 4180 fields of the second line (the one row).
std::vector<std::string> RowFields(const std::string& csv)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    std::size_t i = csv.find("\r\n") + 2;
    for (; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted && c == '"' && i + 1 < csv.size() && csv[i + 1] == '"')
            fields.back() += csv[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            fields.emplace_back();
        else if (!quoted && c == '\r')
            break;
        else
            fields.back() += c;
    }
    return fields;
}

// A program found on PATH, or empty.
std::string OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const std::string candidate = folders.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return std::string();
}

// Everything `argv` printed on standard output when that is the far end of a real
// pseudo-terminal; standard error goes nowhere.
std::string PrintedOnTerminal(const std::vector<std::string>& argv)
{
    testsupport::PtyPair terminal;
    testsupport::SpawnCommand command(argv, {});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, terminal.path().c_str(), O_WRONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, command.Program(), &actions, nullptr, command.Args(), command.Env());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    std::string seen;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // After the program ends, what it wrote is read until the terminal has been quiet a while.
    for (int quiet = 0; quiet < (ended ? 3 : 1000000) && std::chrono::steady_clock::now() < deadline;) {
        pollfd watch{terminal.master(), POLLIN, 0};
        if (poll(&watch, 1, 100) > 0 && (watch.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t got = read(terminal.master(), buffer, sizeof buffer);
            if (got > 0)
                seen.append(buffer, static_cast<std::size_t>(got));
            quiet = 0;
            continue;
        }
        ++quiet;
        int status = 0;
        if (!ended && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "records " << argv.back() << " did not end";
    }
    return seen;
}

// The first byte a terminal would act on rather than show: a control other than CR and LF,
// or anything beyond ASCII (C1 controls, raw or in UTF-8). npos when there is none.
std::size_t FirstControl(const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c < 0x20 && c != '\r' && c != '\n') || c >= 0x7F)
            return i;
    }
    return std::string::npos;
}

class RecordsExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordStoreOptions options;
        options.station = "line-4";
        RecordStore store(path, options);
        AttemptStart start;
        start.port = "/dev/ttyUSB0";
        start.filePath = "/srv/files/app.rs232";
        start.softwareVersion = HostileText("software_version");
        start.dataTypeName = HostileText("data_type_name");
        start.portLabel = HostileText("port_label");
        start.unitId = HostileText("unit_id");
        start.scannedCode = HostileText("scanned_code");
        start.jobName = HostileText("job_name");
        start.jobSha256 = std::string(64, 'e');
        AttemptEnd end;
        end.result = AttemptResult::Failed;
        end.receiverText = HostileText("receiver_text");
        store.Finish(store.Begin(start), end);
    }

    std::vector<std::string> Command(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {kUpgradectl, "records", "--records", path});
        return args;
    }

    TempDir dir;
    std::string path = dir.Path("records.sqlite");
};

}  // namespace

TEST_F(RecordsExports, CsvLeadsEveryTextAFormulaCouldStartWithAnApostropheAndLeavesNumbersAlone)
{
    const auto run = RunProcess(Command({"--csv"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> fields = RowFields(run.out);
    ASSERT_EQ(fields.size(), RecordColumnNames().size()) << run.out;
    for (const Hostile& hostile : kHostile)
        EXPECT_EQ(fields[ColumnOf(hostile.column)], "'" + hostile.text) << hostile.column;
    // Quoted as well, so the apostrophe is never read as the end of a bare field.
    EXPECT_NE(run.out.find(",\"'=1+1\","), std::string::npos) << run.out;
    // Into a pipe the receiver's bytes arrive as they were stored.
    EXPECT_NE(run.out.find(kEscapes), std::string::npos);
    // A number column is a number, negative or not; texts that need nothing are left bare.
    EXPECT_EQ(fields[ColumnOf("entry_id")], "-1");
    EXPECT_NE(run.out.find(",0,-1,"), std::string::npos) << "entry_index,entry_id quoted: " << run.out;
    EXPECT_NE(run.out.find(",line-4,upgradectl,"), std::string::npos) << run.out;
}

TEST_F(RecordsExports, ASpreadsheetReadsTheCsvWithoutAFormulaAndNumbersAsNumbers)
{
    const std::string soffice = OnPath("soffice");
    const std::string unzip = OnPath("unzip");
    if (soffice.empty() || unzip.empty())
        GTEST_SKIP() << "needs LibreOffice headless (libreoffice-calc-nogui) and unzip; scripts/setup installs them";
    const auto run = RunProcess(Command({"--csv"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string csv = dir.Write("records.csv", run.out);
    // A profile of its own, so that other runs of LibreOffice neither see nor lock this one.
    const auto converted = RunProcess({soffice, "-env:UserInstallation=file://" + dir.Path("profile"), "--headless",
                                       "--convert-to", "xlsx", "--outdir", dir.path(), csv},
                                      {"HOME=" + dir.path()}, 180);
    ASSERT_EQ(converted.exitCode, 0) << converted.out << converted.err;
    const auto sheet = RunProcess({unzip, "-p", dir.Path("records.xlsx"), "xl/worksheets/sheet1.xml"});
    ASSERT_EQ(sheet.exitCode, 0) << sheet.err;
    ASSERT_NE(sheet.out.find("<sheetData>"), std::string::npos) << sheet.out.substr(0, 400);

    EXPECT_EQ(sheet.out.find("<f"), std::string::npos) << "a cell became a formula: " << sheet.out;
    // entry_id (column K) is the number -1; unit_id (T) and software_version (L) are texts.
    EXPECT_TRUE(std::regex_search(sheet.out, std::regex(R"(<c r="K2"[^>]* t="n"><v>-1</v>)"))) << sheet.out;
    for (const char* cell : {"L2", "T2", "U2"})
        EXPECT_TRUE(std::regex_search(sheet.out, std::regex("<c r=\"" + std::string(cell) + "\"[^>]* t=\"s\">")))
            << cell << ": " << sheet.out;
}

TEST_F(RecordsExports, NoFormReachesATerminalWithAControlByteUnlessRawIsAskedFor)
{
    const std::vector<std::vector<std::string>> forms = {
        {"--csv"}, {"--json"}, {}, {"--summary", "--csv"}, {"--summary", "--json"}, {"--summary"},
    };
    for (const auto& form : forms) {
        std::string shown;
        for (const std::string& word : form)
            shown += word + " ";
        const std::string seen = PrintedOnTerminal(Command(form));
        EXPECT_NE(seen.find("/dev/ttyUSB0"), std::string::npos) << shown << "printed nothing: " << seen;
        const std::size_t at = FirstControl(seen);
        EXPECT_EQ(at, std::string::npos) << shown << "let byte " << (at < seen.size() ? int(uint8_t(seen[at])) : -1)
                                         << " through: " << seen;
    }
    // On the terminal the CSV is still CSV: the texts escaped as the table shows them, then guarded.
    const std::vector<std::string> fields = RowFields(PrintedOnTerminal(Command({"--csv"})));
    ASSERT_EQ(fields.size(), RecordColumnNames().size());
    EXPECT_EQ(fields[ColumnOf("unit_id")], "'=1+1");
    EXPECT_EQ(fields[ColumnOf("receiver_text")].rfind("\\x09=3+3\\x0D\\x0A\\x1B]0;owned\\x07", 0), 0u)
        << fields[ColumnOf("receiver_text")];
    // --raw is the operator's word that the bytes go where they are meant to.
    EXPECT_NE(PrintedOnTerminal(Command({"--csv", "--raw"})).find(kEscapes), std::string::npos);
    const auto rawAlone = RunProcess(Command({"--raw"}));
    EXPECT_EQ(rawAlone.exitCode, 2) << rawAlone.err;
}
