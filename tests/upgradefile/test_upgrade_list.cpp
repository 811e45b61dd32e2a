// Upgrade file entries, the file list and the add sequence's .rs232 side.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <stdexcept>

#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"

#include "upgradefile/AddUpgradeFile.h"
#include "upgradefile/FileErrors.h"
#include "upgradefile/UpgradeList.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

// Builds the image through BuildImage, so the tests start from bytes the list accepts. The payload
// tells one image from another after loading.
ByteBuffer ValidImage(const std::string& payload, const std::string& software = "V1")
{
    Rs232Header record;
    record.SetHeader("ACME", "BOX", "HW1", software, "1", "APP", "");
    record.Data = payload;
    return record.BuildImage();
}

// Counts OnListChanged calls and ignores text and events, so a test can check how many changes a
// list announced.
class CountingObserver : public Observer {
public:
    int changes = 0;
    void OnText(int32_t, const std::string&) override {}
    void OnEvent(int32_t, int32_t, int32_t) override {}
    void OnListChanged() override { ++changes; }
};

std::string MakeFifo(const std::string& path)
{
    mkfifo(path.c_str(), 0600);
    return path;
}

// Catches only the named exception type: another type escapes and fails the test, so a matching
// text proves the type as well. The fallback text equals none of the expected messages.
template <typename Exception>
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace

TEST(UpgradeBuf_ID, ScrambledVersionIsMadePlainInTheImageOnly)
{
    ByteBuffer image = ValidImage("data", "V9.8");
    // The software version fills the twelve bytes 45 to 56. Complementing turns 'V' (0x56) into
    // 0xA9 and the zero padding into 0xFF.
    for (std::size_t i = 45; i < 57; ++i)
        image[i] = static_cast<char>(~image[i]);
    // A scrambled file carries a header CRC over its stored (scrambled) bytes.
    ByteBuffer crc;
    // The header CRC covers bytes 0 to 77 and is stored big-endian in bytes 78 to 81, so it has to
    // be computed after the flip.
    AppendBigEndian32(crc, Crc32(image.data(), 78));
    image.replace(78, 4, crc);

    TempDir dir;
    const std::string path = dir.Write("s.rs232", image);
    UpgradeBuf_ID entry;
    ASSERT_TRUE(entry.Load(path));
    EXPECT_EQ(entry.Header.SoftwareVer, "V9.8");
    EXPECT_EQ(entry.Path, path);
    // Loading alone leaves the entry without a number and not forced.
    EXPECT_EQ(entry.Id, -1);
    EXPECT_FALSE(entry.Forced);
    ASSERT_EQ(entry.Image.size(), image.size());
    for (std::size_t i = 45; i < 57; ++i)
        EXPECT_EQ(static_cast<char>(~entry.Image[i]), image[i]) << i;
    EXPECT_EQ(entry.Image[56], '\0');
    EXPECT_EQ(entry.Image.substr(0, 45), image.substr(0, 45));
    // The bytes after the version are kept as stored, so the CRC at 78 is still the one over the
    // scrambled header, not over the plain one now in memory.
    EXPECT_EQ(entry.Image.substr(57), image.substr(57));
}

TEST(UpgradeList, AddReplacesTheEntryAndRefusesBadInput)
{
    TempDir dir;
    const std::string first = dir.Write("a.rs232", ValidImage("first"));
    const std::string second = dir.Write("b.rs232", ValidImage("second"));
    // One byte after a valid image is enough to make the file invalid.
    const std::string damaged = dir.Write("c.rs232", ValidImage("third") + "x");

    UpgradeList list;
    CountingObserver observer;
    list.AddObserver(&observer);

    EXPECT_EQ(list.Add(first), 0);
    EXPECT_EQ(observer.changes, 1);
    // A second .rs232 file takes the place of the first, so the index is 0 again and the count
    // stays 1.
    EXPECT_EQ(list.Add(second), 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Get(0)->Header.Data, "second");

    EXPECT_EQ(MessageOf<std::invalid_argument>([&] { list.Add(second); }), "File has been added");
    EXPECT_EQ(MessageOf<std::invalid_argument>([&] { list.Add(damaged); }), "Invalid Rs232 File");
    EXPECT_EQ(MessageOf<std::ios_base::failure>([&] { list.Add(dir.Path("missing")); }),
              "error: Cannot Open File");
    // The three refused adds must leave the earlier entry in place, not clear the list first.
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Get(0)->Path, second);
    EXPECT_EQ(observer.changes, 2) << "failed adds must not notify";

    // Paths are compared byte for byte: another spelling of the same file is another path.
    EXPECT_EQ(list.Add(dir.path() + "/./b.rs232"), 0);
}

// An index inside the list removes that entry, counted from 0. One outside it removes the first
// entry: with three entries, Remove(7) and Remove(-1) both leave 1 and 2, and with one entry
// Remove(1) empties the list.
TEST(UpgradeList, RemoveRules)
{
    // Each Id equals the entry's starting position, so the Ids left over show which entry went.
    // Entries are pushed directly because Add would keep just one.
    auto entry = [](int id) {
        auto e = std::make_shared<UpgradeBuf_ID>();
        e->Id = id;
        return e;
    };
    struct Case {
        int entries;
        int index;
        std::vector<int> remaining;
    };
    const Case cases[] = {
        {1, 1, {}}, {3, 1, {0, 2}}, {3, 7, {1, 2}}, {3, 0, {1, 2}}, {3, -1, {1, 2}}, {3, 2, {0, 1}},
    };
    for (const Case& c : cases) {
        UpgradeList list;
        for (int i = 0; i < c.entries; ++i)
            list.Entries.push_back(entry(i));
        CountingObserver observer;
        list.AddObserver(&observer);
        list.Remove(c.index);
        std::vector<int> ids;
        for (const auto& e : list.Entries)
            ids.push_back(e->Id);
        EXPECT_EQ(ids, c.remaining) << c.entries << " entries, Remove(" << c.index << ")";
        EXPECT_EQ(observer.changes, 1);
    }
    // With nothing to remove, the call is harmless and sends no notification.
    UpgradeList empty;
    CountingObserver observer;
    empty.AddObserver(&observer);
    empty.Remove(1);
    EXPECT_EQ(observer.changes, 0);
}

// Registrations are kept in order and duplicates count: an observer added twice is called twice.
// RemoveObserver takes out the first registration only, so 1, 2, 1 becomes 2, 1.
TEST(UpgradeList, ObserversInOrderAndRemovedOnce)
{
    std::vector<int> calls;
    // Both recorders write into one shared vector, which shows the order across observers. A local
    // struct cannot use the function's variables directly, hence the pointer.
    struct Recorder : CountingObserver {
        std::vector<int>* calls;
        int name;
        void OnListChanged() override { calls->push_back(name); }
    };
    Recorder a, b;
    a.calls = b.calls = &calls;
    a.name = 1;
    b.name = 2;
    UpgradeList list;
    list.AddObserver(&a);
    list.AddObserver(&b);
    list.AddObserver(&a);
    list.Notify();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
    calls.clear();
    list.RemoveObserver(&a);
    list.Notify();
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
}

TEST(UpgradeList, EntriesOutliveTheList)
{
    TempDir dir;
    UpgradeBufPtr held;
    {
        UpgradeList list;
        list.Add(dir.Write("a.rs232", ValidImage("kept")));
        held = list.Get(0);
        // Index 1 is outside this one-entry list, so the first entry is removed. The held pointer
        // must then keep it alive through both the removal and the list's end.
        list.Remove(1);
    }
    EXPECT_EQ(held->Header.Data, "kept");
}

TEST(AddUpgradeFile, ValidFileAndRs232Errors)
{
    TempDir dir;
    const std::string good = dir.Write("good.rs232", ValidImage("payload"));
    UpgradeList list;
    const AddResult added = AddUpgradeFile(list, good);
    EXPECT_EQ(added.index, 0);
    EXPECT_FALSE(added.HasMessage());
    EXPECT_FALSE(added.fromPackage);

    struct Case {
        std::string path;
        std::string message;
    };
    // No file name here contains ".pck", so the .rs232 caption and text are shown although the
    // package reading was tried too. The first case repeats the path added above.
    const Case cases[] = {
        {good, "File has been added"},
        {dir.Write("x.bin", "not an upgrade file"), "Invalid Rs232 File"},
        {dir.Path("missing.rs232"), "error: Cannot Open File"},
        {dir.path(), "error: Cannot Open File"},
        // A FIFO would block the reader until a writer came: it is no file to read.
        {MakeFifo(dir.Path("fifo.rs232")), "error: Cannot Open File"},
    };
    for (const Case& c : cases) {
        const AddResult result = AddUpgradeFile(list, c.path);
        EXPECT_EQ(result.index, -1);
        EXPECT_EQ(result.caption, "Open Rs232 Error") << c.path;
        EXPECT_EQ(result.message, c.message) << c.path;
    }
}
