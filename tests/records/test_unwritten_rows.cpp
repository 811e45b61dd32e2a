// What a program that gave up writing leaves beside the store: a new file that only its owner
// may read, never written through a link someone left at its name, and each unit in words.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "records/IsoTime.h"
#include "records/UnwrittenRows.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Record UnitRow(int64_t id, const std::string& unitId)
{
    Record row;
    row.id = id;
    row.startedAt = "2026-12-15T07:10:00.000Z";
    row.endedAt = "2026-12-15T07:16:13.123Z";
    row.port = "/dev/ttyUSB2";
    row.portLabel = "slot 3";
    row.filePath = "/srv/files/bundle.pck";
    row.entryIndex = 1;
    row.entryCount = 2;
    row.result = "ok";
    row.unitId = unitId;
    row.scannedCode = "LBL-1";
    return row;
}

}  // namespace

TEST(UnwrittenRows, KeptBesideTheStoreForItsOwnerOnlyAndNeverThroughALink)
{
    TempDir dir;
    const std::string store = dir.Path("records.sqlite");
    const RecordClock::time_point now = *ParseIsoTime("2026-12-15T07:16:13Z", TimeBound::Start);
    // Someone left a link where the file would go, to a file of theirs.
    const std::string theirs = dir.Write("theirs.txt", "mine");
    ASSERT_EQ(symlink(theirs.c_str(), (store + ".unwritten-20261215T071613Z.csv").c_str()), 0);

    AbandonedRows left;
    left.rows = {UnitRow(0, "47\x1b[2J11"), UnitRow(12, "4712")};
    const std::vector<std::string> texts = GiveUpTexts("upgradectl", store, left, "abandoned at Ctrl-C", now);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "upgradectl: not recorded: slot 3 (/dev/ttyUSB2): unit 47\\x1b[2J11, code LBL-1: bundle.pck "
                        "entry 2 of 2, ok at 2026-12-15T07:16:13.123Z");
    const std::string kept = store + ".unwritten-20261215T071613Z-2.csv";
    EXPECT_EQ(texts[2], "upgradectl: 2 records could not be written to " + store + ": abandoned at Ctrl-C; kept in " + kept);
    EXPECT_EQ(Contents(theirs), "mine");

    struct stat info {};
    ASSERT_EQ(lstat(kept.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::string csv = Contents(kept);
    EXPECT_EQ(csv.rfind("id,", 0), 0u) << csv;
    EXPECT_NE(csv.find("\r\n0,"), std::string::npos) << "a row the store never got has id 0: " << csv;
    EXPECT_NE(csv.find("\r\n12,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("4712"), std::string::npos) << csv;

    // The next program that gives up in the same second takes the next name.
    EXPECT_EQ(SaveUnwrittenRows(store, left.rows, now), store + ".unwritten-20261215T071613Z-3.csv");
}
