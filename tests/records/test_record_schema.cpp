// Schema versions: files of every older version, and files with no schema at all, are
// brought forward without losing what they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/RecordStore.h"
#include "records/SchemaMigrations.h"
#include "records/SqliteDatabase.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

std::vector<int> stepsRun;

void Step1(SqliteDatabase& db)
{
    stepsRun.push_back(1);
    db.Execute("CREATE TABLE t (a INTEGER)");
}
void Step2(SqliteDatabase& db)
{
    stepsRun.push_back(2);
    db.Execute("ALTER TABLE t ADD COLUMN b TEXT NOT NULL DEFAULT 'two'");
}
void Step3(SqliteDatabase& db)
{
    stepsRun.push_back(3);
    db.Execute("CREATE INDEX t_b ON t (b)");
}

int UserVersion(const std::string& path)
{
    return std::stoi(SqliteDatabase(path, 1000).PragmaText("user_version"));
}

}  // namespace

TEST(RecordSchema, OlderFilesRunOnlyTheStepsTheyLack)
{
    TempDir dir;
    const std::string path = dir.Path("history.sqlite");
    {
        SqliteDatabase db(path, 1000);
        stepsRun.clear();
        EXPECT_EQ(MigrateSchema(db, {Step1}), 0);
        db.Execute("INSERT INTO t (a) VALUES (41), (42)");
    }
    EXPECT_EQ(UserVersion(path), 1);
    {
        SqliteDatabase db(path, 1000);
        stepsRun.clear();
        EXPECT_EQ(MigrateSchema(db, {Step1, Step2, Step3}), 1);
        EXPECT_EQ(stepsRun, (std::vector<int>{2, 3}));
        SqliteStatement rows = db.Prepare("SELECT a, b FROM t ORDER BY a");
        ASSERT_TRUE(rows.Step());
        EXPECT_EQ(rows.Int(0), 41);
        EXPECT_EQ(rows.Text(1), "two");
        // Up to date: nothing runs again.
        stepsRun.clear();
        EXPECT_EQ(MigrateSchema(db, {Step1, Step2, Step3}), 3);
        EXPECT_TRUE(stepsRun.empty());
        // A file newer than the program is left as it is.
        EXPECT_EQ(MigrateSchema(db, {Step1}), 3);
    }
    EXPECT_EQ(UserVersion(path), 3);
}

TEST(RecordSchema, EmptyAndVersionZeroFilesBecomeStores)
{
    TempDir dir;
    const std::string empty = dir.Write("empty.sqlite", "");
    const std::string unversioned = dir.Path("unversioned.sqlite");
    SqliteDatabase(unversioned, 1000).Execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept');");

    for (const std::string& path : {empty, unversioned}) {
        {
            RecordStore store(path);
            store.Finish(store.Begin({}), {});
            EXPECT_EQ(store.Query({}).size(), 1u) << path;
        }
        EXPECT_EQ(UserVersion(path), RecordStore::SchemaVersion()) << path;
        // Opening again finds it current and keeps the row.
        EXPECT_EQ(RecordStore(path).Query({}).size(), 1u) << path;
    }
    SqliteDatabase db(unversioned, 1000);
    SqliteStatement note = db.Prepare("SELECT text FROM notes");
    ASSERT_TRUE(note.Step());
    EXPECT_EQ(note.Text(0), "kept");
}
