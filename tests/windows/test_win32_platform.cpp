// The Windows files, run under Wine: the converter's command line read back by the system's
// own parser and by a real child process, the job that ends a converter and its children,
// code page 936, the program's folder and the words for a missing port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>
#include <shellapi.h>

#include "engine/PortDiscovery.h"
#include "engine/PortFailureText.h"
#include "engine/PortNames.h"
#include "engine/SerialDevice.h"
#include "packaging/ChildProcess.h"
#include "packaging/FindAppDirectory.h"
#include "packaging/KeyConverter.h"
#include "packaging/PackagingPlaces.h"
#include "packaging/win32/CommandLine.h"
#include "records/RecordStore.h"
#include "records/RecordsPath.h"
#include "records/Sha256.h"
#include "records/SystemIdentity.h"
#include "support/TempDir.h"
#include "upgradefile/ByteBuffer.h"
#include "upgradefile/GbkText.h"
#include "upgradefile/win32/WideText.h"

using namespace KelmorToolSet;
namespace fs = std::filesystem;

namespace {

// Arguments that are easily damaged on the way to a child: empty, with spaces or tabs, with
// quotes, with backslashes before a quote or at the end, and with Chinese text in UTF-8. The
// parser, child process and text conversion tests share them.
const std::vector<std::string> kAwkwardArguments = {
    "plain", "two words", "", "quote\"inside", "trailing\\", "trailing space\\",
    "back\\\\\"slash", "C:\\Program Files\\UpgradeTool\\", "tab\there", "\xe4\xbd\xa0\xe5\xa5\xbd",
};

std::string StandIn()
{
    return (fs::u8path(ProgramDirectory("")) / STAND_IN_CONVERTER).u8string();
}

// Reads in binary mode so line ends arrive unchanged. A file that cannot be opened gives an empty
// string, so callers that need the file must check for that.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Win32CommandLine, TheSystemParserReadsEveryArgumentBack)
{
    // The system parser reads the first word by simpler rules, as a program name without backslash
    // escapes, so a plain word takes that place and the awkward ones follow.
    std::vector<std::string> arguments = {"program"};
    arguments.insert(arguments.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(win32::CommandLine(arguments).c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size()));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(win32::WideToUtf8(parsed[i]), arguments[static_cast<std::size_t>(i)]) << i;
    // The parser returns the pointers and strings as one block, released with a single LocalFree.
    LocalFree(parsed);
}

TEST(Win32CommandLine, QuotesOnlyWhatNeedsIt)
{
    // Backslashes are doubled only where they come before a quote. Those in a\\b stay as they are,
    // but the one ending "a \" is doubled, since it would otherwise escape the closing quote. An
    // empty argument needs quotes or it would vanish.
    const struct {
        std::wstring argument, quoted;
    } cases[] = {
        {L"key.bin", L"key.bin"},
        {L"-f", L"-f"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"a\\\\b", L"a\\\\b"},
        {L"a \\", L"\"a \\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32::QuoteArgument(c.argument), c.quoted);
}

TEST(Win32ChildProcess, AChildGetsEachArgumentAndRunsInTheGivenFolder)
{
    TempDir dir;
    for (const std::string& argument : kAwkwardArguments) {
        const ChildOutcome outcome = RunHidden(StandIn(), {"stand-in", "echo", "said.txt", argument}, dir.path(),
                                               std::chrono::seconds(60));
        ASSERT_EQ(outcome.kind, ChildOutcome::Kind::Exited) << argument;
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(ReadFile(dir.Path("said.txt")), argument);
    }
}

TEST(Win32ChildProcess, ExitStatusAndMissingProgram)
{
    TempDir dir;
    const ChildOutcome exited = RunHidden(StandIn(), {"stand-in", "exit", "7"}, dir.path(), std::chrono::seconds(60));
    EXPECT_EQ(exited.kind, ChildOutcome::Kind::Exited);
    EXPECT_EQ(exited.exitCode, 7);
    const ChildOutcome missing = RunHidden(dir.Path("none.exe"), {"none"}, dir.path(), std::chrono::seconds(60));
    EXPECT_EQ(missing.kind, ChildOutcome::Kind::CannotStart);
    // The system's failure is reported as an errno value, not as a Windows error code.
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(Win32ChildProcess, TheBoundEndsTheConverterAndWhatItStarted)
{
    TempDir dir;
    const ChildOutcome outcome =
        RunHidden(StandIn(), {"stand-in", "spawn-and-hang", "child.pid"}, dir.path(), std::chrono::seconds(10));
    EXPECT_EQ(outcome.kind, ChildOutcome::Kind::TimedOut);
    const std::string pid = ReadFile(dir.Path("child.pid"));
    // Stops here on an empty file, because std::stoll would throw on it.
    ASSERT_FALSE(pid.empty()) << "the stand-in did not start its child within the bound";
    ProcessIdentity child;
    child.pid = std::stoll(pid);
    // Ending just the direct child would leave this grandchild asleep and still running.
    EXPECT_FALSE(ProcessStillRuns(child));
}

TEST(Win32ChildProcess, KeyConverterFoundBesideTheProgramWithoutItsExtension)
{
    TempDir program;
    // The copy carries the .exe name while the search below asks for plain "block2".
    fs::copy_file(fs::u8path(StandIn()), fs::u8path(program.Path("block2.exe")));
    program.Write("key.bin", std::string(16, '\x5a'));
    EXPECT_EQ(FindProgram("block2", {program.path()}),
              (fs::u8path(program.path()) / "block2.exe").lexically_normal().u8string());
    EXPECT_EQ(RunKeyConverter(PackagingPlacesFor(program.path()), std::chrono::seconds(60)), "");
    EXPECT_EQ(ReadFile(program.Path("block2.txt")), "stand-in key of 16 bytes\n");
}

TEST(Win32Text, GbkThroughCodePage936)
{
    std::string utf8;
    // Two double-byte GBK characters become six UTF-8 bytes, and the ASCII tail passes through
    // unchanged.
    ASSERT_TRUE(GbkToUtf8("\xc4\xe3\xba\xc3 ok", utf8));
    EXPECT_EQ(utf8, "\xe4\xbd\xa0\xe5\xa5\xbd ok");
    std::string untouched = "kept";
    // A lead byte without its second byte is refused, and the output string must keep its old
    // content.
    EXPECT_FALSE(GbkToUtf8("\xc4", untouched));
    EXPECT_EQ(untouched, "kept");
}

TEST(Win32Text, Utf8AndUtf16RoundTrip)
{
    for (const std::string& text : kAwkwardArguments)
        EXPECT_EQ(win32::WideToUtf8(win32::Utf8ToWide(text)), text);
}

TEST(Win32Program, ProgramDirectoryHoldsThisTestProgram)
{
    const std::string dir = ProgramDirectory("ignored");
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(dir) / "test_win32_platform.exe"));
}

TEST(Win32Serial, AMissingPortIsToldAsSuch)
{
    int error = 0;
    // Relies on the machine having no COM219. Open reports the reason through error, which
    // PortErrorText then puts into words.
    EXPECT_EQ(SerialDevice::Open("COM219", 115200, error), SerialDevice::kNoHandle);
    EXPECT_EQ(PortErrorText(error), "no such port (is the adapter plugged in?)");
}

TEST(Win32Serial, SystemPortsAreComNamesInLineOrder)
{
    const std::vector<std::string> ports = PortsFrom(nullptr);
    for (const std::string& port : ports)
        EXPECT_TRUE(IsComName(port)) << port;
    // Order goes by number, so COM10 belongs after COM9 although it sorts first as text. A machine
    // with no ports or one port passes.
    for (std::size_t i = 1; i < ports.size(); ++i)
        EXPECT_LE(PortNumber(ports[i - 1]), PortNumber(ports[i]));
}

// Paths are UTF-8 inside and wide at the system: a folder named in Chinese and German holds
// the records store (made on first use, under the user's local application data folder) and
// a file that reads back whole and hashes alike.
TEST(Win32Files, FoldersNotNamedInAsciiHoldTheStoreAndFiles)
{
    TempDir dir;
    // The literal is split before "fung" because the hex escape would otherwise take the f as
    // another digit.
    const std::string folder = dir.path() + "\\\xe5\x8d\x87\xe7\xba\xa7 Pr\xc3\xbc" "fung";
    ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));

    const wchar_t* saved = _wgetenv(L"LOCALAPPDATA");
    // Copied at once, since changing the environment may invalidate the pointer from _wgetenv.
    const std::wstring savedValue = saved ? saved : L"";
    // An empty value removes the variable, so the default path is worked out from LOCALAPPDATA.
    _wputenv_s(L"UPGRADETOOL_RECORDS", L"");
    _wputenv_s(L"LOCALAPPDATA", win32::Utf8ToWide(folder).c_str());
    const std::string storePath = DefaultRecordsPath();
    _wputenv_s(L"LOCALAPPDATA", savedValue.c_str());
    EXPECT_EQ(storePath, folder + "\\upgradetool\\records.sqlite");
    {
        // Opening the store creates the upgradetool folder and the file, and the scope closes it
        // before the check.
        RecordStore store(storePath);
    }
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(storePath)));

    const std::string file = folder + "\\app.rs232";
    // The length is given because the first byte is zero and would end a C string. The CR LF pair
    // and 0xFF would show any text-mode translation.
    const std::string bytes("\x00\xff\r\n upgrade", 12);
    std::ofstream(fs::u8path(file), std::ios::binary) << bytes;
    ByteBuffer read;
    ASSERT_TRUE(ReadWholeFile(file, read));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(Sha256::FileHex(file), Sha256::Hex(bytes.data(), bytes.size()));
}
