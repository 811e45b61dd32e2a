#pragma once
// An operator's flow through a station on lines in memory (StationRig): the station with a
// real records store in a folder of its own, a receiver per port the test plays, codes to scan,
// time to let pass, another program taking the store's lock; what the station told its
// listener and what the store holds at the end. For tests.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StationRig.h"
#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "records/SqliteDatabase.h"
#include "station/Station.h"
#include "station/UnitIdPattern.h"
#include "support/TempDir.h"

namespace testsupport {

using namespace KelmorToolSet;

// What a flow can do: play receivers, scan codes, let time pass, stop.
class StationFlow : public KelmorToolSet::StationListener {
public:
    struct Setup {
        std::vector<std::string> ports = {"slot 1=P1"};
        std::size_t entries = 1;
        unsigned retries = 0;
        unsigned healthAfter = 0;
        bool readIds = true;
        // A write that waits this long for another program's lock means the store cannot be written.
        std::chrono::milliseconds slowWrite{3000};
    };

    explicit StationFlow(const Setup& setup)
        : rig_(setup.ports), list_(testsupport::TestList(setup.entries)), recording_(MakeRecording(setup)),
          station_(rig_.Lines(), list_, StationRig::QueueEvent, &recording_, rig_.Clock())
    {
        StationPolicy policy;
        policy.retries = setup.retries;
        policy.healthAfter = setup.healthAfter;
        station_.SetPolicy(policy);
        station_.SetListener(this);
        station_.Start();
        rig_.Settle(station_);
        for (int32_t i = 0; i < rig_.Lines().LineCount(); ++i)
            receivers_.emplace_back(rig_, station_, i, list_);
    }

    ~StationFlow() override
    {
        station_.Stop();
        rig_.Settle(station_);
    }

    TestReceiver& Unit(int32_t line = 0) { return receivers_.at(static_cast<std::size_t>(line)); }
    Station& station() { return station_; }
    StationRig& rig() { return rig_; }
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
        locker_->Execute("BEGIN EXCLUSIVE");
    }
    void UnlockStore()
    {
        locker_->Execute("COMMIT");
        locker_.reset();
    }
    // Until the writer says the store can (or cannot) be written; false when it did not say
    // so within a few seconds.
    bool UntilWritable(bool writable)
    {
        for (int i = 0; i < 5000 && recording_.writer->Status().writable != writable; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return recording_.writer->Status().writable == writable;
    }
    // Until the writer has written every row handed over and answered every question, then
    // a look at the lines hands the answers on.
    void Written()
    {
        while (recording_.writer->Status().waiting > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        station_.Tick();
    }
    StationLineState State(int32_t line = 0) const { return station_.Lines()[static_cast<std::size_t>(line)].state; }

    // "ok 1, failed 1, other 0"
    std::string Totals() const
    {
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
        station_.Stop();
        rig_.Settle(station_);
        recording_.writer->Close(std::chrono::seconds(10));
        std::vector<Record> rows = RecordStore(dir_.Path("records.sqlite")).Query({});
        return {rows.rbegin(), rows.rend()};
    }
    void OnUnitEnded(const UnitEnd& end) override
    {
        ends_.push_back(std::string(ResultName(end.result)) + " " + end.unitId.value_or("-") + " " +
                        end.scannedCode.value_or("-"));
    }
    void OnEarlierUpgrade(const EarlierUpgrade& earlier) override { earlier_.push_back(earlier.unit); }

private:
    Recording MakeRecording(const Setup& setup)
    {
        Recording recording;
        RecordStoreOptions options;
        options.station = "line-1";
        options.clock = [this] { return rig_.Clock().WallNow(); };
        RecordWriterSettings settings;
        settings.slowWrite = setup.slowWrite;
        recording.writer = std::make_shared<RecordWriter>(
            std::make_shared<RecordStore>(dir_.Path("records.sqlite"), options), std::function<void()>(), settings);
        recording.file = {"app.pck", std::string(64, 'a'), setup.entries > 1};
        if (setup.readIds) {
            std::string error;
            recording.unitIdPattern = UnitIdPattern::Compile("Serial: (\\S+)", error);
        }
        return recording;
    }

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

}  // namespace testsupport
