// The records store on real SQLite files: what goes in comes out, column for column, and a
// store that cannot be used says why.
#include <gtest/gtest.h>

#include <cstdlib>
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

RecordClock::time_point At(const std::string& iso)
{
    return *ParseIsoTime(iso, TimeBound::Start);
}

// A store whose clock the test moves by hand.
struct ClockedStore {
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
        options.clock = [this] { return now; };
        return options;
    }
    RecordClock::time_point now;
    RecordStore store;
};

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
    ClockedStore clocked(dir.Path("deep/folder/records.sqlite"));
    RecordStore& store = clocked.store;

    const int64_t id = store.Begin(SampleStart());
    auto running = store.Query({});
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].result, "running");
    EXPECT_FALSE(running[0].endedAt);
    EXPECT_FALSE(running[0].durationMs);

    clocked.now += std::chrono::milliseconds(83'456);
    AttemptEnd end;
    end.result = AttemptResult::PortLost;
    end.bytesSent = 1'048'576;
    end.invalidFrames = 3;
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
    EXPECT_EQ(reader.PragmaText("journal_mode"), "wal");
    std::set<std::string> tableColumns;
    SqliteStatement info = reader.Prepare("SELECT name FROM pragma_table_info('upgrades')");
    while (info.Step())
        tableColumns.insert(info.Text(0));
    for (const std::string& name : RecordColumnNames())
        EXPECT_EQ(tableColumns.count(name), 1u) << name;
    SqliteStatement row = reader.Prepare("SELECT result, duration_ms FROM upgrades WHERE id = " + std::to_string(id));
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.Text(0), "port-lost");
    EXPECT_EQ(row.Int(1), 83'456);

    EXPECT_THROW(store.Finish(id + 100, end), RecordStoreError);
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
    EXPECT_EQ(kept, std::string(RecordStore::kReceiverTextLimit - 1, 'n'));
}

TEST(RecordStore, AStoreThatCannotBeUsedSaysWhy)
{
    TempDir dir;
    const std::string plainFile = dir.Write("plain-file", "x");
    struct Case {
        const char* what;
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
             SqliteDatabase(path, 1000).Execute("PRAGMA user_version = 99");
             return path;
         },
         "newer version of the tool (schema 99"},
    };
    for (const Case& c : cases) {
        const std::string path = c.makePath();
        try {
            RecordStore store(path);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const RecordStoreError& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind("cannot open the records store " + path + ": ", 0), 0u) << c.what << ": " << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
        }
    }
}

TEST(RecordStore, DefaultPathFollowsTheEnvironment)
{
    struct Case {
        const char* records;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/line/records.sqlite", "/data", "/home/op", "/srv/line/records.sqlite"},
        {"", "/data", "/home/op", "/data/upgradetool/records.sqlite"},
        {nullptr, "relative/data", "/home/op", "/home/op/.local/share/upgradetool/records.sqlite"},
        {nullptr, nullptr, "/home/op", "/home/op/.local/share/upgradetool/records.sqlite"},
    };
    const char* names[] = {"UPGRADETOOL_RECORDS", "XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    for (const Case& c : cases) {
        const char* values[] = {c.records, c.xdg, c.home};
        for (int i = 0; i < 3; ++i)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(DefaultRecordsPath(), c.expected);
    }
    for (int i = 0; i < 3; ++i)
        saved[static_cast<std::size_t>(i)] ? setenv(names[i], saved[static_cast<std::size_t>(i)]->c_str(), 1)
                                           : unsetenv(names[i]);
}
