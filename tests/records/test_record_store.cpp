// The records store on real SQLite files: what goes in comes out, column for column, and a
// store that cannot be used says why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>

#include "records/IsoTime.h"
#include "records/RecordFields.h"
#include "records/RecordStore.h"
#include "records/RecordsPath.h"
#include "records/SqliteDatabase.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

// The parsed result is dereferenced unchecked, so the text must be a valid time; the tests pass
// only literals.
RecordClock::time_point At(const std::string& iso)
{
    return *ParseIsoTime(iso, TimeBound::Start);
}

// A store whose clock the test moves by hand.
struct ClockedStore {
    // The store's clock keeps a pointer to this object, so a ClockedStore has to stay where it was
    // made: a copy's store would go on reading the time of the original.
    explicit ClockedStore(const std::string& path, const std::string& start = "2026-12-15T07:16:13.123Z")
        : now(At(start)), store(path, Options())
    {
    }
    RecordStoreOptions Options()
    {
        RecordStoreOptions options;
        options.program = "upgradectl";
        options.version = "9.8.7";
        options.station = "line-4";
        // Reads the member at each call, so changing now between Begin and Finish changes the time
        // the next of them records.
        options.clock = [this] { return now; };
        return options;
    }
    // Declared before store because members are built in this order: the clock must have a value
    // by the time the store's constructor can call it.
    RecordClock::time_point now;
    RecordStore store;
};

// The port label, unit id, scanned code and job are left unset, and tests count on that when they
// expect those columns to be empty. The index and id differ (2 and 7), so that swapped columns
// would show.
AttemptStart SampleStart()
{
    AttemptStart start;
    start.port = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.1:1.0-port0";
    start.filePath = "/srv/files/bundle.pck";
    start.fileSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    start.entryIndex = 2;
    start.entryId = 7;
    start.softwareVersion = "V2.31";
    start.dataTypeName = "APP";
    return start;
}

}  // namespace

TEST(RecordStore, EveryColumnRoundTripsFromBeginThroughFinish)
{
    TempDir dir;
    // Neither folder exists yet; opening the store has to make both.
    ClockedStore clocked(dir.Path("deep/folder/records.sqlite"));
    RecordStore& store = clocked.store;

    const int64_t id = store.Begin(SampleStart());
    auto running = store.Query({});
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].result, "running");
    // A running row has no end and no duration, as opposed to a zero duration.
    EXPECT_FALSE(running[0].endedAt);
    EXPECT_FALSE(running[0].durationMs);

    // 83,456 ms is 1 min 23.456 s, so a start at 07:16:13.123 must give an end at 07:17:36.579 and
    // a duration of exactly 83,456.
    clocked.now += std::chrono::milliseconds(83'456);
    AttemptEnd end;
    end.result = AttemptResult::PortLost;
    end.bytesSent = 1'048'576;
    end.invalidFrames = 3;
    // Line breaks, a comma and quotes are what careless quoting or trimming would damage; the text
    // has to come back byte for byte.
    end.receiverText = "boot 1.2\r\nflash, \"erase\" ok\n";
    store.Finish(id, end);

    const auto records = store.Query({});
    ASSERT_EQ(records.size(), 1u);
    const Record& r = records[0];
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.startedAt, "2026-12-15T07:16:13.123Z");
    EXPECT_EQ(r.endedAt, std::optional<std::string>("2026-12-15T07:17:36.579Z"));
    EXPECT_EQ(r.station, "line-4");
    EXPECT_EQ(r.program, "upgradectl");
    EXPECT_EQ(r.version, "9.8.7");
    EXPECT_EQ(r.port, SampleStart().port);
    EXPECT_EQ(r.filePath, "/srv/files/bundle.pck");
    EXPECT_EQ(r.fileSha256, SampleStart().fileSha256);
    EXPECT_EQ(r.entryIndex, 2);
    EXPECT_EQ(r.entryId, 7);
    EXPECT_EQ(r.softwareVersion, "V2.31");
    EXPECT_EQ(r.dataTypeName, "APP");
    EXPECT_EQ(r.result, "port-lost");
    EXPECT_EQ(r.bytesSent, 1'048'576);
    EXPECT_EQ(r.durationMs, std::optional<int64_t>(83'456));
    EXPECT_EQ(r.invalidFrames, 3);
    EXPECT_EQ(r.receiverText, end.receiverText);

    // Another program reading the file sees the same row under the interface's names.
    SqliteDatabase reader(store.Path(), 1000);
    EXPECT_EQ(reader.PragmaText("user_version"), std::to_string(RecordStore::SchemaVersion()));
    // SQLite keeps the write-ahead mode in the file itself, so a second connection finds it
    // without asking for it.
    EXPECT_EQ(reader.PragmaText("journal_mode"), "wal");
    std::set<std::string> tableColumns;
    SqliteStatement info = reader.Prepare("SELECT name FROM pragma_table_info('upgrades')");
    while (info.Step())
        tableColumns.insert(info.Text(0));
    // Checked in one direction only: each name of the interface must be a column, while the table
    // may have columns the interface does not list.
    for (const std::string& name : RecordColumnNames())
        EXPECT_EQ(tableColumns.count(name), 1u) << name;
    SqliteStatement row = reader.Prepare("SELECT result, duration_ms FROM upgrades WHERE id = " + std::to_string(id));
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.Text(0), "port-lost");
    EXPECT_EQ(row.Int(1), 83'456);

    // The store holds a single row, so this id cannot exist. Finishing it must throw, not update
    // nothing in silence.
    EXPECT_THROW(store.Finish(id + 100, end), RecordStoreError);
}

// Which unit a row is for and the job it was made under: the label, the scanned code and the
// job are known when the attempt begins, the unit's own id when the receiver says it,
// mid-attempt or only at the end.
TEST(RecordStore, UnitAndJobColumnsRoundTripAndTheUnitIdIsNamedMidAttempt)
{
    TempDir dir;
    RecordStore store(dir.Path("records.sqlite"));
    const std::string jobSha = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";
    AttemptStart labelled = SampleStart();
    labelled.portLabel = "slot 3";
    labelled.scannedCode = "SN-0042";
    labelled.jobName = "line 4, receiver app";
    labelled.jobSha256 = jobSha;
    // Three rows cover the three moments a unit id can arrive: this one is named while running,
    // plain learns its id at Finish, and knownAtStart has it from Begin.
    const int64_t named = store.Begin(labelled);
    const int64_t plain = store.Begin(SampleStart());
    AttemptStart known = SampleStart();
    known.unitId = "4700";
    const int64_t knownAtStart = store.Begin(known);

    // Returns a copy, since the vector that Query gives is gone once the lambda ends. An id that
    // is not found makes at(0) throw.
    const auto byId = [&](int64_t id) {
        RecordFilter just;
        just.id = id;
        return store.Query(just).at(0);
    };
    Record r = byId(named);
    EXPECT_EQ(r.portLabel, std::optional<std::string>("slot 3"));
    EXPECT_EQ(r.scannedCode, std::optional<std::string>("SN-0042"));
    EXPECT_EQ(r.unitId, std::nullopt);

    // Named while running, then finished without an id of its own: the name stays.
    store.NameUnit(named, "4711");
    EXPECT_EQ(byId(named).unitId, std::optional<std::string>("4711"));
    EXPECT_EQ(byId(named).result, "running");
    // The end carries no unit id. An unset id must leave the stored one alone, not overwrite it
    // with NULL.
    store.Finish(named, {});
    // Seen only by the end of the attempt.
    AttemptEnd withId;
    withId.unitId = "4712";
    store.Finish(plain, withId);
    store.Finish(knownAtStart, {});

    r = byId(named);
    EXPECT_EQ(r.unitId, std::optional<std::string>("4711"));
    EXPECT_EQ(r.portLabel, std::optional<std::string>("slot 3"));
    EXPECT_EQ(r.scannedCode, std::optional<std::string>("SN-0042"));
    EXPECT_EQ(r.jobName, std::optional<std::string>("line 4, receiver app"));
    EXPECT_EQ(r.jobSha256, std::optional<std::string>(jobSha));
    r = byId(plain);
    EXPECT_EQ(r.unitId, std::optional<std::string>("4712"));
    EXPECT_EQ(r.portLabel, std::nullopt);
    EXPECT_EQ(r.scannedCode, std::nullopt);
    EXPECT_EQ(r.jobName, std::nullopt);
    EXPECT_EQ(r.jobSha256, std::nullopt);
    // The same rule for an id given at Begin: a Finish without one keeps 4700.
    EXPECT_EQ(byId(knownAtStart).unitId, std::optional<std::string>("4700"));

    EXPECT_THROW(store.NameUnit(knownAtStart + 100, "4713"), RecordStoreError);
}

TEST(RecordStore, KeepsTheNewestSixteenKibOfReceiverText)
{
    TempDir dir;
    RecordStore store(dir.Path("records.sqlite"));
    AttemptEnd end;
    // The cut would fall inside a two-byte UTF-8 character: it moves past it.
    end.receiverText = std::string(100, 'o') + "\xC3\xA9" + std::string(RecordStore::kReceiverTextLimit - 1, 'n');
    store.Finish(store.Begin(SampleStart()), end);
    const std::string kept = store.Query({})[0].receiverText;
    // The last kReceiverTextLimit bytes would begin with \xA9, the second half of the two-byte
    // character. Dropping it as well leaves only the n's, one byte fewer than the limit.
    EXPECT_EQ(kept, std::string(RecordStore::kReceiverTextLimit - 1, 'n'));
}

// A reader that holds its snapshot (a records page left open, a long export) keeps the store
// from folding its log back into the file, so the log grows by all that is written
// meanwhile; once the reader lets go, the next rows bring it back under the limit.
TEST(RecordStore, LogGrownBehindALongReaderShrinksOnceItLetsGo)
{
    TempDir dir;
    const std::string path = dir.Path("records.sqlite");
    RecordStore store(path);
    // In write-ahead mode SQLite keeps the log beside the database, under the same name with -wal
    // added. file_size throws if it is not there.
    const auto logSize = [&] { return static_cast<int64_t>(std::filesystem::file_size(path + "-wal")); };
    std::size_t added = 0;
    // Each row carries 8000 bytes of receiver text, so 50 rows add at least 400,000 bytes to the
    // log. The running total in added is compared with the table at the end.
    const auto addRows = [&](int rows) {
        AttemptEnd end;
        end.receiverText = std::string(8000, 'x');
        for (int i = 0; i < rows; ++i, ++added)
            store.Finish(store.Begin(SampleStart()), end);
    };
    addRows(10);
    {
        SqliteDatabase reader(path, 5000);
        // A plain BEGIN takes no snapshot yet; SQLite takes it at the first read. The count
        // therefore has to be stepped before the rows are added, or nothing would hold the log
        // back.
        reader.Execute("BEGIN");
        SqliteStatement count = reader.Prepare("SELECT count(*) FROM upgrades");
        ASSERT_TRUE(count.Step());
        // Growing to over three times the limit makes the later check mean something: the log can
        // only be under the limit again if it was really cut.
        while (logSize() <= 3 * SqliteDatabase::kLogSizeLimit)
            addRows(50);
        // A statement that has been stepped but not reset keeps its read open even past the
        // COMMIT, and the snapshot with it, so it is reset first.
        count.Reset();
        reader.Execute("COMMIT");
    }
    // Ordinary rows are all the test adds; it asks for no checkpoint itself, so the store's own
    // writes have to bring the log down.
    addRows(3);
    EXPECT_LE(logSize(), SqliteDatabase::kLogSizeLimit);
    // Shrinking the log must not lose rows: the 10 first, those written behind the reader and the
    // last 3 are all there.
    EXPECT_EQ(store.Query({}).size(), added);
}

// A list that shows a few rows of many asks for one page at a time and for the count.
TEST(RecordStore, PagesThroughTheFilteredRowsNewestFirst)
{
    TempDir dir;
    ClockedStore clocked(dir.Path("records.sqlite"));
    std::vector<int64_t> okIds;
    for (int i = 0; i < 25; ++i) {
        AttemptStart start = SampleStart();
        // Even rows go to ttyS0, 13 of the 25, and every fifth row fails. Rows 0, 10 and 20 are
        // both, so 10 rows match the filter below.
        start.port = i % 2 ? "/dev/ttyS1" : "/dev/ttyS0";
        const int64_t id = clocked.store.Begin(start);
        AttemptEnd end;
        end.result = i % 5 == 0 ? AttemptResult::Failed : AttemptResult::Ok;
        clocked.store.Finish(id, end);
        // Inserting at the front builds the expected list newest first, the order in which Query
        // returns rows.
        if (end.result == AttemptResult::Ok && start.port == "/dev/ttyS0")
            okIds.insert(okIds.begin(), id);
        // One second between rows gives each its own start time, so newest first has a single
        // right answer.
        clocked.now += std::chrono::seconds(1);
    }
    RecordFilter filter;
    filter.ports = {"/dev/ttyS0"};
    filter.result = AttemptResult::Ok;
    ASSERT_EQ(clocked.store.Count(filter), static_cast<int64_t>(okIds.size()));

    filter.limit = 4;
    std::vector<int64_t> paged;
    // The filter already carries a limit of 4 and a moving offset, yet Count must go on giving the
    // full 10 or the loop would stop early. The pages hold 4, 4 and 2 rows.
    for (int64_t offset = 0; offset < clocked.store.Count(filter); offset += 4) {
        filter.offset = offset;
        for (const Record& record : clocked.store.Query(filter))
            paged.push_back(record.id);
    }
    EXPECT_EQ(paged, okIds);
    // An offset past the last row gives an empty page, not an error.
    filter.offset = 1000;
    EXPECT_TRUE(clocked.store.Query(filter).empty());
    EXPECT_EQ(clocked.store.Count({}), 25);
}

TEST(RecordStore, AStoreThatCannotBeUsedSaysWhy)
{
    TempDir dir;
    const std::string plainFile = dir.Write("plain-file", "x");
    struct Case {
        const char* what;
        // Called only when its case is reached in the loop, so each file or folder is made just
        // before the store tries to open it.
        std::function<std::string()> makePath;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"folder under a regular file", [&] { return plainFile + "/sub/records.sqlite"; },
         "cannot create the folder"},
        {"a file of junk", [&] { return dir.Write("junk.sqlite", std::string(4096, 'j')); }, "not a database"},
        {"a folder where the file should be",
         [&] {
             mkdir(dir.Path("a-folder").c_str(), 0755);
             return dir.Path("a-folder");
         },
         "folder"},
        {"made by a newer version",
         [&] {
             const std::string path = dir.Path("newer.sqlite");
             // A valid database whose only unusual trait is a version above what the program
             // knows. The temporary connection closes before the path is returned.
             SqliteDatabase(path, 1000).Execute("PRAGMA user_version = 99");
             return path;
         },
         "newer version of the tool (schema 99"},
    };
    for (const Case& c : cases) {
        const std::string path = c.makePath();
        try {
            RecordStore store(path);
            // Reached only if the constructor did not throw; the failure is added without
            // stopping, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": opened";
        } catch (const RecordStoreError& error) {
            const std::string text = error.what();
            // A search from the end that may only match at position 0 tests for a prefix: the
            // message has to open with the full path that was tried.
            EXPECT_EQ(text.rfind("cannot open the records store " + path + ": ", 0), 0u) << c.what << ": " << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
        }
    }
}

TEST(RecordStore, IsMadeForItsOwnerAloneAndAFolderThatWasThereIsOnlyDescribed)
{
    TempDir dir;
    // Keeps the permission bits and drops the file type. A path that cannot be read gives -1,
    // which equals no mode, so a missing file fails the comparison too.
    const auto mode = [](const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
    };
    const auto writeRow = [](RecordStore& store) {
        AttemptStart start;
        start.port = "/dev/ttyUSB0";
        store.Finish(store.Begin(start), AttemptEnd{});
    };
    // The modes are the store's own, not what the umask happens to leave.
    const mode_t umaskBefore = umask(0);
    {
        RecordStore store(dir.Path("made/for/me/records.sqlite"));
        writeRow(store);
        for (const char* folder : {"made", "made/for", "made/for/me"})
            EXPECT_EQ(mode(dir.Path(folder)), 0700) << folder;
        // SQLite removes the -wal and -shm files when the last connection closes, so they are
        // looked at while the store is still open and after a row was written.
        for (const char* file : {"records.sqlite", "records.sqlite-wal", "records.sqlite-shm"})
            EXPECT_EQ(mode(dir.Path("made/for/me/") + file), 0600) << file;
        // The note is for folders that were already there and let others in; for folders the store
        // made itself it stays empty.
        EXPECT_EQ(store.FolderNote(), "");
    }
    const std::string shared = dir.Path("shared");
    // The umask is 0 at this point, so the folder gets exactly 0755, the mode the note must quote.
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    {
        RecordStore store(shared + "/records.sqlite");
        writeRow(store);
        EXPECT_EQ(store.FolderNote(),
                  "the records folder " + shared + " (mode 0755) lets other accounts in; it is left as it is");
        EXPECT_EQ(mode(shared), 0755) << "a folder that was there is not the store's to change";
        // The file is still the store's own to make, so it is closed to others even where the
        // folder is open.
        EXPECT_EQ(mode(shared + "/records.sqlite"), 0600);
    }
    // A store someone made before is opened as it is.
    const std::string older = dir.Path("older");
    ASSERT_EQ(mkdir(older.c_str(), 0700), 0);
    // The file exists before the store sees it, so the store is not its maker and must leave its
    // mode alone.
    SqliteDatabase(older + "/records.sqlite", 1000).Execute("PRAGMA user_version = 0");
    // Set after the file is made, so the 0640 does not depend on what SQLite picks. It differs
    // from the store's own 0600, which would show if the store changed it.
    chmod((older + "/records.sqlite").c_str(), 0640);
    EXPECT_EQ(RecordStore(older + "/records.sqlite").FolderNote(), "");
    EXPECT_EQ(mode(older + "/records.sqlite"), 0640);
    // The umask belongs to the whole process, so later tests would otherwise make their files
    // under 0.
    umask(umaskBefore);
}

TEST(RecordStore, DefaultPathFollowsTheEnvironment)
{
    // A null pointer means the variable is not set at all, while "" means set but empty; the
    // second case expects an empty one to count as not set.
    struct Case {
        const char* records;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // The cases go down the order of preference: the tool's own variable, used as the full path;
    // then XDG_DATA_HOME, passed over when it is relative; then the folder under HOME.
    const Case cases[] = {
        {"/srv/line/records.sqlite", "/data", "/home/op", "/srv/line/records.sqlite"},
        {"", "/data", "/home/op", "/data/upgradetool/records.sqlite"},
        {nullptr, "relative/data", "/home/op", "/home/op/.local/share/upgradetool/records.sqlite"},
        {nullptr, nullptr, "/home/op", "/home/op/.local/share/upgradetool/records.sqlite"},
    };
    const char* names[] = {"UPGRADETOOL_RECORDS", "XDG_DATA_HOME", "HOME"};
    // Holds copies, because a pointer from getenv may no longer be good once setenv has run. An
    // empty optional stands for a variable that was not set.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    for (const Case& c : cases) {
        const char* values[] = {c.records, c.xdg, c.home};
        for (int i = 0; i < 3; ++i)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(DefaultRecordsPath(), c.expected);
    }
    // The environment is shared by the whole process. A variable that was not set before is
    // removed again, not left behind as an empty string.
    for (int i = 0; i < 3; ++i)
        saved[static_cast<std::size_t>(i)] ? setenv(names[i], saved[static_cast<std::size_t>(i)]->c_str(), 1)
                                           : unsetenv(names[i]);
}
