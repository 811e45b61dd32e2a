// Operator flows through the station, on lines in memory and a clock the test moves: each row
// of the table is a shift in miniature (units put on and taken off, codes scanned, receivers
// that greet, fail, stall, vanish), and what the station counted, what it said and what the
// store holds must name the right unit. The engine's own lines and threads answer; only the
// receivers and the clock are the test's.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "records/SqliteDatabase.h"
#include "station/Station.h"
#include "station/UnitIdPattern.h"
#include "support/TempDir.h"
#include "support/lines/StationRig.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;
using testsupport::StationRig;
using testsupport::TestReceiver;

namespace {

// What a flow can do: play receivers, scan codes, let time pass, stop.
class Flow : public StationListener {
public:
    // The table fills these fields by position: {{"slot 1=P1"}, 1, 1, 0, false} is one port, one
    // entry, one retry, healthAfter 0 and no ids read. A field added in the middle would shift the
    // values of the cases after it.
    struct Setup {
        std::vector<std::string> ports = {"slot 1=P1"};
        std::size_t entries = 1;
        unsigned retries = 0;
        unsigned healthAfter = 0;
        // When false no pattern is compiled, so a unit is known by its scanned code alone and its
        // rows show "-" for the id.
        bool readIds = true;
        // A write that waits this long for another program's lock means the store cannot be written.
        std::chrono::milliseconds slowWrite = 3s;
    };

    // Members are built in the order they are declared, not as listed here. MakeRecording already
    // uses the folder and the rig's clock, so both must stay declared before the recording, and
    // the recording before the station that gets its address.
    explicit Flow(const Setup& setup)
        : rig_(setup.ports), list_(testsupport::TestList(setup.entries)), recording_(MakeRecording(setup)),
          station_(rig_.Lines(), list_, StationRig::QueueEvent, &recording_, rig_.Clock())
    {
        // Policy and listener are in place before Start, so no unit can be served without them.
        StationPolicy policy;
        policy.retries = setup.retries;
        policy.healthAfter = setup.healthAfter;
        station_.SetPolicy(policy);
        station_.SetListener(this);
        station_.Start();
        rig_.Settle(station_);
        // One receiver for each line, in line order, so that Unit(2) plays on the third port.
        for (int32_t i = 0; i < rig_.Lines().LineCount(); ++i)
            receivers_.emplace_back(rig_, station_, i, list_);
    }

    // Stops while the members are still alive: the station reports to this object, and the lists
    // it reports into are destroyed before the station is. After Records this is a repeated Stop.
    ~Flow() override
    {
        station_.Stop();
        rig_.Settle(station_);
    }

    TestReceiver& Unit(int32_t line = 0) { return receivers_.at(static_cast<std::size_t>(line)); }
    Station& station() { return station_; }
    StationRig& rig() { return rig_; }
    // Settles before returning, so that the code has reached the line when the flow's next step is
    // played.
    void Scan(int32_t line, const std::string& code)
    {
        station_.SetWaitingCode(line, code);
        rig_.Settle(station_);
    }
    void Pass(std::chrono::milliseconds span) { rig_.Pass(station_, span); }
    // Another program takes the store's write lock, and later lets it go.
    void LockStore()
    {
        locker_ = std::make_unique<SqliteDatabase>(dir_.Path("records.sqlite"), 1000);
        // BEGIN EXCLUSIVE holds the lock beyond this statement until UnlockStore commits. The
        // connection has to stay open meanwhile, since closing it would roll back and free the
        // store.
        locker_->Execute("BEGIN EXCLUSIVE");
    }
    void UnlockStore()
    {
        locker_->Execute("COMMIT");
        locker_.reset();
    }
    // Until the writer says what it says now no longer (really, a few seconds at most).
    void UntilWritable(bool writable)
    {
        // Sleeps in real time, because the lock and the writer do not follow the clock the test
        // moves. Running out of rounds shows as a failed expectation below.
        for (int i = 0; i < 5000 && recording_.writer->Status().writable != writable; ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(recording_.writer->Status().writable, writable);
    }
    // Until the writer has written every row handed over and answered every question, then
    // a look at the lines hands the answers on.
    void Written()
    {
        // The loop has no limit of its own and ends when nothing waits, so call it while the store
        // can be written.
        while (recording_.writer->Status().waiting > 0)
            std::this_thread::sleep_for(1ms);
        station_.Tick();
    }
    StationLineState State(int32_t line = 0) const { return station_.Lines()[static_cast<std::size_t>(line)].state; }

    // "ok 1, failed 1, other 0"
    std::string Totals() const
    {
        // The wording has to match the totals in the table letter by letter.
        return "ok " + std::to_string(station_.UnitsOk()) + ", failed " + std::to_string(station_.UnitsFailed()) +
               ", other " + std::to_string(station_.UnitsOther());
    }

    // Each unit's end as the station told it: "ok A CA", "failed - CB".
    const std::vector<std::string>& Ends() const { return ends_; }
    const std::vector<std::string>& Earlier() const { return earlier_; }

    // The store's rows, oldest first, once every row handed over is written: "0 ok A CA",
    // "1 incomplete A -" (entry, result, unit id, scanned code).
    std::vector<Record> Records()
    {
        // Ends the flow: the station stops first, so that a unit still under way hands over its
        // last row, then the writer closes, and the file is read through a store of its own.
        // Nothing can be played afterwards.
        station_.Stop();
        rig_.Settle(station_);
        recording_.writer->Close(10s);
        std::vector<Record> rows = RecordStore(dir_.Path("records.sqlite")).Query({});
        // The query gives the newest row first, so it is turned round to match the table.
        return {rows.rbegin(), rows.rend()};
    }
    void OnUnitEnded(const UnitEnd& end) override
    {
        ends_.push_back(std::string(ResultName(end.result)) + " " + end.unitId.value_or("-") + " " +
                        end.scannedCode.value_or("-"));
    }
    void OnEarlierUpgrade(const EarlierUpgrade& earlier) override { earlier_.push_back(earlier.unit); }

private:
    // Runs while the constructor is still building members, so it may touch the folder and the rig
    // but not the station.
    Recording MakeRecording(const Setup& setup)
    {
        Recording recording;
        RecordStoreOptions options;
        options.station = "line-1";
        // Rows take their times from the rig's wall clock, which is why a case can expect an exact
        // start time or step the clock back.
        options.clock = [this] { return rig_.Clock().WallNow(); };
        RecordWriterSettings settings;
        settings.slowWrite = setup.slowWrite;
        recording.writer = std::make_shared<RecordWriter>(
            std::make_shared<RecordStore>(dir_.Path("records.sqlite"), options), std::function<void()>(), settings);
        // More than one entry marks the file as a package.
        recording.file = {"app.pck", std::string(64, 'a'), setup.entries > 1};
        if (setup.readIds) {
            std::string error;
            // From "Serial: A\r\n" this takes "A", as \S+ stops at the carriage return. A greeting
            // such as "hello" gives no id.
            recording.unitIdPattern = UnitIdPattern::Compile("Serial: (\\S+)", error);
        }
        return recording;
    }

    // The folder comes first so that it is destroyed last, after the writer and the locking
    // connection that use a file in it.
    TempDir dir_;
    StationRig rig_;
    UpgradeList list_;
    Recording recording_;
    Station station_;
    std::vector<TestReceiver> receivers_;
    std::unique_ptr<SqliteDatabase> locker_;
    std::vector<std::string> ends_;
    std::vector<std::string> earlier_;
};

// Longer than the engine's quiet gap: the operator takes a unit off and puts the next one on.
constexpr auto kQuiet = 7s;

// The play drives the flow, and the rows and totals are compared once it returns. An expectation
// inside the play looks at a moment the end result no longer shows.
struct FlowCase {
    const char* name;
    Flow::Setup setup;
    std::function<void(Flow&)> play;
    std::vector<std::string> rows;  // the store's, oldest first
    std::string totals;
    // More to look at in the rows themselves.
    std::function<void(const std::vector<Record>&)> check = {};
};

bool Holds(const Record& row, const std::string& text)
{
    return row.receiverText.find(text) != std::string::npos;
}

// Built on the first call and then kept, so the table is there whenever the tests are registered,
// and a reference to one of its cases stays good.
const std::vector<FlowCase>& Cases()
{
    static const std::vector<FlowCase> cases = {
        {"unit after unit, one failing", {},
         [](Flow& f) {
             // Upgrade plays a unit from its greeting to its result, and true makes that result a
             // failure. The gap in between lets the line take whoever asks next as a new unit.
             f.Unit().Upgrade("Serial: A\r\n");
             f.Pass(kQuiet);
             f.Unit().Upgrade("Serial: B\r\n", true);
             f.Pass(kQuiet);
             f.Unit().Upgrade("Serial: C\r\n");
         },
         {"0 ok A -", "0 failed B -", "0 ok C -"}, "ok 2, failed 1, other 0"},
        {"a failed unit asking again at once is its own retry", {{"slot 1=P1"}, 1, 1},
         [](Flow& f) {
             // No time passes between the two, and the id is the same. Both attempts get a row
             // with code CA, but they are one unit, so the failure is not counted: ok 1, failed 0.
             f.Scan(0, "CA");
             f.Unit().Upgrade("Serial: A\r\n", true);
             f.Unit().Upgrade("Serial: A\r\n");
         },
         {"0 failed A CA", "0 ok A CA"}, "ok 1, failed 0, other 0"},
        {"a code scanned after a failure is the next unit, not the retry", {{"slot 1=P1"}, 1, 1, 0, false},
         [](Flow& f) {
             // No ids are read here, so the new code alone tells the second unit from a retry, and
             // the first one's failure becomes final.
             f.Scan(0, "CA");
             f.Unit().Upgrade("", true);
             f.Scan(0, "CB");
             f.Unit().Upgrade("");
         },
         {"0 failed - CA", "0 ok - CB"}, "ok 1, failed 1, other 0"},
        {"another id after a failure is the next unit, not the retry", {{"slot 1=P1"}, 1, 1},
         [](Flow& f) {
             f.Scan(0, "CA");
             // Code CA was scanned for A. B takes over neither the retry nor the code, so its row
             // shows "-".
             f.Unit().Upgrade("Serial: A\r\n", true);
             f.Unit().Upgrade("Serial: B\r\n");
         },
         {"0 failed A CA", "0 ok B -"}, "ok 1, failed 1, other 0"},
        {"another id and its own code after a failure", {{"slot 1=P1"}, 1, 1},
         [](Flow& f) {
             f.Scan(0, "CA");
             f.Unit().Upgrade("Serial: A\r\n", true);
             f.Scan(0, "CB");
             f.Unit().Upgrade("Serial: B\r\n");
         },
         {"0 failed A CA", "0 ok B CB"}, "ok 1, failed 1, other 0"},
        {"a retry whose chance passes counts failed", {{"slot 1=P1"}, 1, 1},
         [](Flow& f) {
             f.Unit().Upgrade("Serial: A\r\n", true);
             // The gap uses up the retry, and only then does A count as failed, although it has
             // the one row.
             f.Pass(kQuiet);
             f.Unit().Upgrade("Serial: B\r\n");
         },
         {"0 failed A -", "0 ok B -"}, "ok 1, failed 1, other 0"},
        {"what a unit prints after its result is its own", {},
         [](Flow& f) {
             f.Unit().Upgrade("Serial: A\r\n");
             // The late text goes into the row of the unit that has just finished. The serial
             // number in it must not be kept for the next unit either, whose "hello" carries no
             // id.
             f.Unit().Print("rebooting\r\nSerial: A\r\n");
             f.Pass(kQuiet);
             f.Unit().Upgrade("hello\r\n");
         },
         {"0 ok A -", "0 ok - -"}, "ok 2, failed 0, other 0",
         [](const std::vector<Record>& rows) {
             EXPECT_TRUE(Holds(rows[0], "rebooting")) << rows[0].receiverText;
             EXPECT_FALSE(Holds(rows[1], "rebooting")) << rows[1].receiverText;
             EXPECT_TRUE(Holds(rows[1], "hello")) << rows[1].receiverText;
         }},
        {"what a failed unit prints after its result is its own", {},
         [](Flow& f) {
             // The same after a failure, with a next unit that fails too: A's serial line must not
             // turn up in the text of the second row.
             f.Unit().Upgrade("Serial: A\r\n", true);
             f.Unit().Print("rebooting\r\nSerial: A\r\n");
             f.Pass(kQuiet);
             f.Unit().Upgrade("hello\r\n", true);
         },
         {"0 failed A -", "0 failed - -"}, "ok 0, failed 2, other 0",
         [](const std::vector<Record>& rows) {
             EXPECT_TRUE(Holds(rows[0], "rebooting")) << rows[0].receiverText;
             EXPECT_EQ(rows[1].receiverText.find("Serial: A"), std::string::npos) << rows[1].receiverText;
         }},
        {"a package's units each take it whole", {{"slot 1=P1"}, 2},
         [](Flow& f) {
             // Upgrade returns the entries the unit was given, in order, so {0, 1} means the
             // second unit started from the beginning again.
             EXPECT_EQ(f.Unit().Upgrade("Serial: A\r\n"), (std::vector<int>{0, 1}));
             f.Pass(kQuiet);
             EXPECT_EQ(f.Unit().Upgrade("Serial: B\r\n"), (std::vector<int>{0, 1}));
         },
         {"0 ok A -", "1 ok A -", "0 ok B -", "1 ok B -"}, "ok 2, failed 0, other 0"},
        {"another unit between a package's entries gets it from its first entry", {{"slot 1=P1"}, 2},
         [](Flow& f) {
             // Played step by step so that the unit can leave halfway. Ask returns the entry
             // offered, or -1 when the unit is not served.
             f.Unit().Print("Serial: A\r\n");
             EXPECT_EQ(f.Unit().Ask(), 0);
             f.Unit().TakeEntry(0);
             f.Unit().ReportOk();
             // Two seconds are less than the quiet gap, so it is B's id that reveals the change.
             // A's missing entry is recorded incomplete, and A counts as other, neither ok nor
             // failed.
             f.Pass(2s);
             EXPECT_EQ(f.Unit().Upgrade("Serial: B\r\n"), (std::vector<int>{0, 1}));
         },
         {"0 ok A -", "1 incomplete A -", "0 ok B -", "1 ok B -"}, "ok 1, failed 0, other 1"},
        {"a code scanned between a package's entries is another unit", {{"slot 1=P1"}, 2, 0, 0, false},
         [](Flow& f) {
             f.Scan(0, "CA");
             EXPECT_EQ(f.Unit().Ask(), 0);
             f.Unit().TakeEntry(0);
             f.Unit().ReportOk();
             // Scanned after entry 0 has finished and before entry 1 is asked for. No time passes
             // and no id is read, so the code alone ends the first unit and starts the package
             // again at entry 0.
             f.Scan(0, "CB");
             EXPECT_EQ(f.Unit().Upgrade(""), (std::vector<int>{0, 1}));
         },
         {"0 ok - CA", "1 incomplete - CA", "0 ok - CB", "1 ok - CB"}, "ok 1, failed 0, other 1"},
        {"a code scanned while a unit takes an entry waits for the next unit", {{"slot 1=P1"}, 2, 0, 0, false},
         [](Flow& f) {
             f.Scan(0, "CA");
             EXPECT_EQ(f.Unit().Ask(), 0);
             // Here entry 0 is still under way, so CB must not cut the unit in two: it goes on to
             // entry 1 under CA, and CB waits for the unit after the gap.
             f.Scan(0, "CB");
             f.Unit().TakeEntry(0);
             f.Unit().ReportOk();
             EXPECT_EQ(f.Unit().TakeRest(), (std::vector<int>{1}));
             f.Pass(kQuiet);
             f.Unit().Upgrade("");
         },
         {"0 ok - CA", "1 ok - CA", "0 ok - CB", "1 ok - CB"}, "ok 2, failed 0, other 0"},
        {"a unit that stops answering ends as a timeout, and the next one is served", {},
         [](Flow& f) {
             f.Unit().Print("Serial: A\r\n");
             EXPECT_EQ(f.Unit().Ask(), 0);
             // The unit has asked and then falls silent. After 61 s its attempt has ended as a
             // timeout, which counts as failed, and B is served without a further gap.
             f.Pass(61s);
             f.Unit().Upgrade("Serial: B\r\n");
         },
         {"0 timeout A -", "0 ok B -"}, "ok 1, failed 1, other 0"},
        {"a unit that leaves between entries ends with a row for the entry it never took", {{"slot 1=P1"}, 2},
         [](Flow& f) {
             f.Unit().Print("Serial: A\r\n");
             EXPECT_EQ(f.Unit().Ask(), 0);
             f.Unit().TakeEntry(0);
             f.Unit().ReportOk();
             // Entry 0 went well, but the unit did not come back for entry 1. That entry gets the
             // timeout row, and the whole unit counts as failed.
             f.Pass(61s);
         },
         {"0 ok A -", "1 timeout A -"}, "ok 0, failed 1, other 0"},
        {"a pulled adapter ends its unit port-lost and serves the next unit once back", {},
         [](Flow& f) {
             f.Unit().Print("Serial: A\r\n");
             EXPECT_EQ(f.Unit().Ask(), 0);
             // Unplugged with a unit under way. One second is enough for the line to be lost, and
             // three after plugging in for it to be armed again. The cut unit counts as other,
             // since the unit itself did not fail.
             f.rig().Port(0).Unplug();
             f.Pass(1s);
             EXPECT_EQ(f.State(), StationLineState::Lost);
             f.rig().Port(0).PlugIn();
             f.Pass(3s);
             EXPECT_EQ(f.State(), StationLineState::Armed);
             f.Unit().Upgrade("Serial: B\r\n");
         },
         {"0 port-lost A -", "0 ok B -"}, "ok 1, failed 0, other 1"},
        {"a finished unit that keeps asking is not upgraded again", {},
         [](Flow& f) {
             f.Unit().Upgrade("Serial: A\r\n");
             // The ten rounds last 20 s, well over the quiet gap, but the line is not quiet for
             // more than 2 s at a time, so it is not armed again for the same unit.
             for (int i = 0; i < 10; ++i) {
                 EXPECT_EQ(f.Unit().Ask(), -1);
                 f.Pass(2s);
             }
         },
         {"0 ok A -"}, "ok 1, failed 0, other 0"},
        {"a unit switched on right after a failed one waits for the gap, or is served on its code", {},
         [](Flow& f) {
             f.Unit().Upgrade("Serial: A\r\n", true);
             // With no retries allowed, an ask right after the failure could still be the failed
             // unit, so it is refused, and the line still shows A's id. The code scanned next
             // settles that it is another unit, which is then served with no gap.
             EXPECT_EQ(f.Unit().Ask(), -1);
             EXPECT_NE(Station::StateWords(f.station().Lines()[0]).find("quiet for 7 s"), std::string::npos)
                 << Station::StateWords(f.station().Lines()[0]);
             EXPECT_EQ(f.station().Lines()[0].watch.UnitId(), std::optional<std::string>("A"));
             f.Scan(0, "CB");
             f.Unit().Upgrade("");
         },
         {"0 failed A -", "0 ok - CB"}, "ok 1, failed 1, other 0"},
        {"a unit greeting with another id right after a failed one is served at once", {},
         [](Flow& f) {
             f.Unit().Upgrade("Serial: A\r\n", true);
             // A different id is proof enough of a new unit, just as a scanned code is, so no gap
             // is needed here.
             f.Unit().Upgrade("Serial: B\r\n");
         },
         {"0 failed A -", "0 ok B -"}, "ok 1, failed 1, other 0"},
        {"units on four ports are counted on their own ports",
         {{"slot 1=P1", "slot 2=P2", "slot 3=P3", "slot 4=P4"}},
         [](Flow& f) {
             for (int32_t line = 0; line < 4; ++line)
                 f.Unit(line).Upgrade("Serial: U" + std::to_string(line) + "\r\n", line == 2);
             const auto& lines = f.station().Lines();
             EXPECT_EQ(lines[2].unitsFailed, 1u);
             EXPECT_EQ(lines[3].unitsOk, 1u);
         },
         {"0 ok U0 -", "0 ok U1 -", "0 failed U2 -", "0 ok U3 -"}, "ok 3, failed 1, other 0"},
        {"three stalls in a row mean the fixture is to be checked", {{"slot 1=P1"}, 1, 0, 3},
         [](Flow& f) {
             // Each round is a unit that asks and then stalls. The third stall in a row reaches
             // healthAfter = 3 and raises the flag, and one good unit takes it down again.
             for (int i = 0; i < 3; ++i) {
                 EXPECT_EQ(f.Unit().Ask(), 0);
                 f.Pass(61s);
             }
             EXPECT_TRUE(f.station().Lines()[0].checkFixture);
             f.Unit().Upgrade("");
             EXPECT_FALSE(f.station().Lines()[0].checkFixture);
         },
         {"0 timeout - -", "0 timeout - -", "0 timeout - -", "0 ok - -"}, "ok 1, failed 3, other 0"},
        {"failures and stalls count alike toward the fixture, a lost port neither way", {{"slot 1=P1"}, 1, 0, 2},
         [](Flow& f) {
             // With healthAfter = 2 the failure makes one, the lost port leaves it at one, and the
             // stall makes two. Had the lost port counted, the flag would be up too early, and had
             // it reset the count, the last check would fail.
             f.Unit().Upgrade("", true);
             f.Pass(kQuiet);
             EXPECT_EQ(f.Unit().Ask(), 0);
             f.rig().Port(0).Unplug();
             f.Pass(1s);
             f.rig().Port(0).PlugIn();
             f.Pass(3s);
             EXPECT_FALSE(f.station().Lines()[0].checkFixture) << "a pulled adapter says nothing of the fixture";
             EXPECT_EQ(f.Unit().Ask(), 0);
             f.Pass(61s);
             EXPECT_TRUE(f.station().Lines()[0].checkFixture);
         },
         {"0 failed - -", "0 port-lost - -", "0 timeout - -"}, "ok 0, failed 2, other 1"},
        {"a row's duration is what the station measured, whatever the wall clock does", {},
         [](Flow& f) {
             f.Unit().Print("Serial: A\r\n");
             EXPECT_EQ(f.Unit().Ask(), 0);
             f.Unit().TakeEntry(0);
             // The wall clock goes back an hour while the entry is under way. The two seconds that
             // pass afterwards are still what the row must show, so the duration cannot be the
             // difference of two wall times.
             f.rig().Clock().StepWall(-1h);
             f.Pass(2s);
             f.Unit().ReportOk();
             f.Pass(kQuiet);
             f.Unit().Upgrade("Serial: B\r\n");
         },
         {"0 ok A -", "0 ok B -"}, "ok 2, failed 0, other 0",
         [](const std::vector<Record>& rows) {
             EXPECT_EQ(rows[0].durationMs, std::optional<int64_t>(2000));
             // No time passes on the test's clock while Upgrade plays, so a whole upgrade lasts 0
             // ms. B's row comes second although its start time is the earlier one: the rows are
             // not ordered by when they started.
             EXPECT_EQ(rows[1].durationMs, std::optional<int64_t>(0));
             EXPECT_LT(rows[1].startedAt, rows[0].startedAt) << "the wall clock stepped back between them";
         }},
        {"the operator's first stop lets the unit under way finish and serves no other",
         {{"slot 1=P1", "slot 2=P2"}},
         [](Flow& f) {
             f.Unit(0).Print("Serial: A\r\n");
             EXPECT_EQ(f.Unit(0).Ask(), 0);
             // The idle line stops at once, while the line with a unit under way goes on until the
             // result and stops then.
             f.station().FinishUnderWay();
             f.rig().Settle(f.station());
             EXPECT_EQ(f.State(1), StationLineState::Stopped);
             EXPECT_EQ(f.station().UnitsUnderWay(), 1u);
             EXPECT_EQ(f.Unit(1).Ask(), -1) << "no new unit once the operator stopped";
             f.Unit(0).TakeEntry(0);
             f.Unit(0).ReportOk();
             EXPECT_EQ(f.station().UnitsUnderWay(), 0u);
             EXPECT_EQ(f.State(0), StationLineState::Stopped);
         },
         {"0 ok A -"}, "ok 1, failed 0, other 0"},
        {"a second stop cuts the unit under way, recorded canceled", {},
         [](Flow& f) {
             f.Unit().Print("Serial: A\r\n");
             EXPECT_EQ(f.Unit().Ask(), 0);
             f.station().FinishUnderWay();
             // The ends are checked before Records stops the station once more, so it is this stop
             // that cancels the unit.
             f.station().Stop();
             f.rig().Settle(f.station());
             EXPECT_EQ(f.Ends(), (std::vector<std::string>{"canceled A -"}));
         },
         {"0 canceled A -"}, "ok 0, failed 0, other 1"},
        {"a store another program holds locked holds the line, and every row is written once it is free",
         {{"slot 1=P1"}, 1, 0, 0, true, 50ms},
         [](Flow& f) {
             // Locked before the unit is played, so that its row cannot be written. The setup's
             // slowWrite of 50 ms makes the writer report this soon, where the default would wait
             // 3 s.
             f.LockStore();
             f.Unit().Upgrade("Serial: A\r\n");
             // The writer has to report the trouble before the gap passes, or the line could be
             // armed for the next unit.
             f.UntilWritable(false);
             f.Pass(kQuiet);
             EXPECT_EQ(f.State(), StationLineState::Held);
             EXPECT_EQ(f.Unit().Ask(), -1) << "no unit is served unrecorded";
             f.UnlockStore();
             f.UntilWritable(true);
             // A writable store alone does not arm the line: time has to pass for the station to
             // look again.
             f.Pass(1s);
             EXPECT_EQ(f.State(), StationLineState::Armed);
             f.Unit().Upgrade("Serial: B\r\n");
         },
         {"0 ok A -", "0 ok B -"}, "ok 2, failed 0, other 0",
         [](const std::vector<Record>& rows) {
             // A's row is written after the lock is gone but must carry the times of the upgrade
             // itself, so it ends before B starts.
             EXPECT_LT(*rows[0].endedAt, rows[1].startedAt);
             EXPECT_EQ(rows[0].startedAt, "2026-12-14T08:00:00.000Z") << "stamped when it happened, not when written";
         }},
        {"a unit that asks for the same id twice is told it took the file before", {},
         [](Flow& f) {
             f.Unit().Upgrade("Serial: A\r\n");
             f.Pass(kQuiet);
             f.Unit().Upgrade("Serial: A\r\n");
             // The answer about earlier upgrades comes through the writer, so it has to be waited
             // for. One mention is expected, as A's first upgrade had none before it.
             f.Written();
             EXPECT_EQ(f.Earlier(), (std::vector<std::string>{"A"}));
         },
         {"0 ok A -", "0 ok A -"}, "ok 2, failed 0, other 0"},
    };
    return cases;
}

// The parameter is an index into the table, so that both the test and its name can be looked up
// from it.
class StationFlows : public testing::TestWithParam<std::size_t> {};

TEST_P(StationFlows, RecordNamesTheRightUnit)
{
    const FlowCase& flow = Cases()[GetParam()];
    Flow run(flow.setup);
    flow.play(run);
    // Read before Records, because that stops the station, and a unit still under way would then
    // be added to the counts.
    const std::string totals = run.Totals();
    const std::vector<Record> rows = run.Records();
    std::vector<std::string> shown;
    for (const Record& row : rows)
        shown.push_back(std::to_string(row.entryIndex) + " " + row.result + " " + row.unitId.value_or("-") + " " +
                        row.scannedCode.value_or("-"));
    EXPECT_EQ(shown, flow.rows);
    EXPECT_EQ(totals, flow.totals);
    // A failed EXPECT does not end the test, and the checks index the rows directly, so they run
    // only when the number of rows is as expected.
    if (flow.check && shown.size() == flow.rows.size())
        flow.check(rows);
}

// The end of the range is exclusive, so the indexes run from 0 to the last case, and a case added
// to the table becomes a test by itself.
INSTANTIATE_TEST_SUITE_P(Table, StationFlows, testing::Range<std::size_t>(0, Cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             // Test names may hold letters, digits and underscores, so "unit after
                             // unit, one failing" becomes "unit_after_unit__one_failing". Two
                             // cases must still differ after this. The cast is needed because
                             // isalnum is undefined for negative values.
                             for (const char c : std::string(Cases()[info.param].name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
