// Which unit: its own id read out of what its receiver prints (which match counts, text that
// comes in pieces, floods without line ends, bytes that are not UTF-8, patterns refused), and
// what a barcode scanner types at a station.
#include <gtest/gtest.h>

#include "station/ScanInput.h"
#include "station/UnitIdPattern.h"
#include "station/UnitIdReader.h"

using namespace KelmorToolSet;

namespace {

// EXPECT_TRUE does not end the test, so a pattern that will not compile is reported with its
// reason and the null result still goes back to the caller.
std::shared_ptr<const UnitIdPattern> Pattern(const std::string& text)
{
    std::string error;
    auto pattern = UnitIdPattern::Compile(text, error);
    EXPECT_TRUE(pattern) << text << ": " << error;
    return pattern;
}

// Feeds `chunks` as they would come from a line, reading at the pace a front end allows, then
// once more at the end (a unit's attempt begins or ends).
std::optional<std::string> IdAfter(const std::string& pattern, const std::vector<std::string>& chunks)
{
    UnitIdReader reader(Pattern(pattern));
    auto now = UnitIdReader::Clock::now();
    for (const std::string& chunk : chunks) {
        // Time is passed in rather than waited for: each chunk arrives 10 ms after the one before,
        // and nothing sleeps.
        reader.Hear(chunk);
        reader.Read(now, false);
        now += std::chrono::milliseconds(10);
    }
    // The reads in the loop pass false and may be turned away as too soon. This one passes true,
    // so the id is judged after every chunk has been heard.
    reader.Read(now, true);
    return reader.Id();
}

}  // namespace

TEST(UnitId, ReadFromWhatTheReceiverPrinted)
{
    // Two of these in a row put 81,920 bytes without a line end ahead of the line that holds the
    // id.
    const std::string flood(40 * 1024, 'x');
    // Each row gives a pattern, the pieces heard and the id expected, nullopt for none. Where a
    // line has not ended, "Serial: 1" might still become 1002, so the older 1001 stands; the
    // pattern used inside a flood ends in a space, which shows that the digits are complete. In
    // the row with broken UTF-8 the literal is split after \x28, because the 4 that follows would
    // otherwise be read as part of the hex escape.
    const struct {
        const char* name;
        std::string pattern;
        std::vector<std::string> chunks;
        std::optional<std::string> id;
    } cases[] = {
        {"first group", R"(Serial: (\S+))", {"Boot loader 2.1\r\nSerial: SN-4711\r\n"}, "SN-4711"},
        {"whole match without a group", R"(SN-\d+)", {"unit SN-12 ready\n"}, "SN-12"},
        {"pieces of one line", R"(Serial: (\d+))", {"Ser", "ial: 47", "11\r", "\n"}, "4711"},
        {"the newest line wins", R"(Serial: (\d+))", {"Serial: 1\r\nRebooting\r\n", "Serial: 2\r\n"}, "2"},
        {"a line not yet ended may still grow", R"(Serial: (\d+))", {"Serial: 1001\r\nRebooting\r\nSerial: 1"}, "1001"},
        {"nothing matches", R"(Serial: (\d+))", {"Boot loader 2.1\r\n"}, std::nullopt},
        {"an empty group is no id", R"(Serial: (\d*))", {"Serial: none\r\n"}, std::nullopt},
        {"after a flood with no line end", R"(Serial: (\d+))", {flood, flood, "\r\nSerial: 99\r\n"}, "99"},
        {"inside a flood with no line end", R"(Serial: (\d+) )", {flood, "Serial: 98 ", flood.substr(0, 1000)}, "98"},
        {"bytes that are not UTF-8", R"(SN:\W*(\d+))", {"\xff\xfe" "SN:\xc3\x28" "4711\r\n"}, "4711"},
        {"an id longer than kept", R"(ID=(\w+))", {"ID=" + std::string(300, 'A') + "\n"},
         std::string(UnitIdPattern::kLongestId, 'A')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdAfter(c.pattern, c.chunks), c.id) << c.name;
}

TEST(UnitId, ForgetStartsTheNextUnitAfreshAndReadsWaitTheirTurn)
{
    UnitIdReader reader(Pattern(R"(Serial: (\d+))"));
    const auto start = UnitIdReader::Clock::now();
    reader.Hear("Serial: 1\r\n");
    // The result is true here when a read brings an id. Below, it is false when the read comes too
    // soon, when nothing new was heard and when the new text does not match.
    EXPECT_TRUE(reader.Read(start, false));
    reader.Hear("Serial: 2\r\n");
    EXPECT_FALSE(reader.Read(start + UnitIdReader::kPause / 2, false)) << "read again too soon";
    // The read refused half a pause earlier must not have used up the text: "Serial: 2" is still
    // found now.
    EXPECT_TRUE(reader.Read(start + UnitIdReader::kPause, false));
    EXPECT_EQ(reader.Id(), "2");
    // Ten pauses have gone by and the flag is true, so pace cannot be why this read gives false.
    EXPECT_FALSE(reader.Read(start + 10 * UnitIdReader::kPause, true)) << "nothing new was heard";
    reader.Forget();
    EXPECT_EQ(reader.Id(), std::nullopt);
    reader.Hear("Rebooting\r\n");
    // New text makes this a real read. If Forget dropped the id but kept the old text, "Serial: 2"
    // could be found again here.
    EXPECT_FALSE(reader.Read(start + 20 * UnitIdReader::kPause, true));
    EXPECT_EQ(reader.Id(), std::nullopt) << "the last unit's id is not the next one's";
}

TEST(UnitId, PatternThatDoesNotCompileIsRefusedWithTheReason)
{
    for (const std::string text : {"Serial: (\\d+", "(?<name", "a**"}) {
        // Declared inside the loop, so that a reason left by one pattern cannot pass for the next
        // one's.
        std::string error;
        EXPECT_FALSE(UnitIdPattern::Compile(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ScanInput, LabelChoosesThePortAndOnePortNeedsNone)
{
    using Kind = ScanOutcome::Kind;
    ScanInput two({"slot 1", "slot 2"});
    EXPECT_EQ(two.Take("CODE-0").kind, Kind::NoPort);
    // Blanks and the scanner's carriage return alone are no code, so the answer differs from the
    // NoPort that CODE-0 got.
    EXPECT_EQ(two.Take("  \r").kind, Kind::Nothing);
    EXPECT_EQ(two.Take("slot 2\r").line, 1);
    const ScanOutcome code = two.Take(" CODE-1 \r");
    EXPECT_EQ(code.kind, Kind::Code);
    EXPECT_EQ(code.line, 1);
    EXPECT_EQ(code.code, "CODE-1");
    EXPECT_EQ(two.Take("CODE-2").kind, Kind::NoPort) << "a label chooses the port for one code only";

    ScanInput one({""});
    for (const char* scanned : {"A-1", "A-2"}) {
        const ScanOutcome outcome = one.Take(scanned);
        EXPECT_EQ(outcome.kind, Kind::Code);
        EXPECT_EQ(outcome.line, 0);
        EXPECT_EQ(outcome.code, scanned);
    }
}
