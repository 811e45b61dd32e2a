/*
 * Runs a station against in-memory ports, with the test's thread doing the waiting and the handing
 * over. The lines raise their events through QueueEvent into one process-wide queue; Settle waits
 * for the line threads, drains that queue into the station and repeats until a round brings
 * nothing. Pass moves the fake clock in steps and settles around each tick. The receiver's steps
 * put bytes on a port and settle, so the PC's answer is already in the port when the step returns.
 */
#include "StationRig.h"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/EventCode.h"
#include "engine/FrameCodec.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "station/LineWatch.h"
#include "station/Station.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Rs232Header.h"

using namespace KelmorToolSet;

namespace testsupport {

namespace {

// The time is taken when the event is raised, so the station sees that moment and not the later
// one at which Settle hands it over.
struct RigEvent {
    int32_t line, code, value;
    StationClock::Steady::time_point at;
};

// Shared by the process because the event callback is a static function and has no rig to reach.
// The clock belongs to the current rig and is null while there is none.
struct RigQueue {
    std::mutex lock;
    std::deque<RigEvent> events;
    const FakeClock* clock = nullptr;
};

RigQueue& Queue()
{
    static RigQueue queue;
    return queue;
}

// Real time a test waits for the lines' threads at the most: they answer in microseconds.
constexpr auto kThreadLimit = std::chrono::seconds(20);
// Short, so that a wait on a port soon looks again whether the line still has a thread.
constexpr auto kGlance = std::chrono::milliseconds(5);
constexpr std::size_t kBlock = 256;

// Empties the queue in one swap and lets go of the lock before anything is applied, so an event
// raised while the station handles these can still be queued.
std::deque<RigEvent> TakeEvents()
{
    RigQueue& queue = Queue();
    std::lock_guard<std::mutex> hold(queue.lock);
    std::deque<RigEvent> taken;
    taken.swap(queue.events);
    return taken;
}

}  // namespace

StationRig::StationRig(const std::vector<std::string>& ports) : lines_(std::make_shared<MemoryLineManager>(ports))
{
    for (int32_t i = 0; i < lines_->LineCount(); ++i) {
        auto port = std::make_shared<ReceiverPort>(clock_);
        ports_.push_back(port);
        // The maker hands out the same port each time, so a line that opens again meets the
        // receiver the test already holds.
        lines_->SetPortMaker(i, [port] { return port; });
    }
    if (!InstallLineManager(lines_))
        throw std::runtime_error("another rig's lines still have threads");
    // Drops events left by an earlier rig. It takes the queue's lock itself, so it has to run
    // before the lock is held below; the mutex is not recursive.
    TakeEvents();
    std::lock_guard<std::mutex> hold(Queue().lock);
    Queue().clock = &clock_;
}

StationRig::~StationRig()
{
    for (int32_t i = 0; i < lines_->LineCount(); ++i) {
        lines_->Line(i)->Stop();
        lines_->Line(i)->Disconnect();
    }
    const auto deadline = std::chrono::steady_clock::now() + kThreadLimit;
    // Measured in real time, since the fake clock stands still here. Past the limit the destructor
    // goes on without throwing.
    while (!AllLinesIdle(*lines_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> hold(Queue().lock);
    // The clock is a member of this rig and dies with it, so the queue must not keep pointing at
    // it.
    Queue().clock = nullptr;
    Queue().events.clear();
}

void StationRig::QueueEvent(int32_t line, int32_t code, int32_t value)
{
    RigQueue& queue = Queue();
    std::lock_guard<std::mutex> hold(queue.lock);
    // Read under the lock, so the destructor cannot clear the pointer between the test and the
    // use. Without a rig the real steady clock gives the stamp.
    const auto at = queue.clock ? queue.clock->Now() : StationClock::Steady::now();
    queue.events.push_back({line, code, value, at});
}

void StationRig::WaitForThread(int32_t line)
{
    const auto deadline = std::chrono::steady_clock::now() + kThreadLimit;
    // Waits in short glances because a thread that has ended will never take the rest; HasThread
    // is asked again between them and ends the wait.
    while (lines_->Line(line)->HasThread() && !ports_[static_cast<std::size_t>(line)]->WaitTaken(kGlance))
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("line " + std::to_string(line) + "'s thread did not come round in time");
}

void StationRig::Settle(Station& station)
{
    // Applying an event can make the station ask more of its lines, which raises new events, so
    // only a round with an empty queue counts as settled. The bound turns an endless exchange into
    // an exception.
    for (int round = 0; round < 10000; ++round) {
        for (int32_t i = 0; i < lines_->LineCount(); ++i)
            WaitForThread(i);
        std::deque<RigEvent> events = TakeEvents();
        if (events.empty())
            return;
        for (const RigEvent& event : events) {
            // The event carries no text itself; it is fetched from the line and given to the
            // station ahead of the event.
            if (event.code == EventText)
                station.OnText(event.line, lines_->Line(event.line)->TakeText(), event.at);
            station.Apply(event.line, event.code, event.value, event.at);
        }
    }
    throw std::runtime_error("the lines never settled");
}

void StationRig::Pass(Station& station, std::chrono::milliseconds span)
{
    Settle(station);
    for (auto passed = std::chrono::milliseconds(0); passed < span; passed += LineWatch::kCheckPeriod) {
        // The last step is cut to what remains: if the period were 250 ms, a span of 600 ms would
        // go 250, 250, 100. Settling before the tick delivers what the new time brought about, and
        // settling after it finishes what the tick started. A span of zero only settles.
        clock_.Advance(std::min(LineWatch::kCheckPeriod, span - passed));
        Settle(station);
        station.Tick();
        Settle(station);
    }
}

UpgradeList TestList(std::size_t entries, std::size_t payloadSize)
{
    UpgradeList list;
    for (std::size_t e = 0; e < entries; ++e) {
        Rs232Header header;
        header.SetHeader("ACME", "BOX", "HW1", "V" + std::to_string(e + 1), "1", "APP", "");
        header.Data.resize(payloadSize);
        // Entry 0 starts 1, 8, 15 and entry 1 starts 32, 39, 46, so the payloads differ as well as
        // the version texts.
        for (std::size_t i = 0; i < payloadSize; ++i)
            header.Data[i] = static_cast<char>((i * 7 + e * 31 + 1) & 0xFF);
        auto entry = std::make_shared<UpgradeBuf_ID>();
        entry->Image = header.BuildImage();
        entry->Id = static_cast<int32_t>(e);
        list.Entries.push_back(entry);
    }
    return list;
}

TestReceiver::TestReceiver(StationRig& rig, Station& station, int32_t line, const UpgradeList& list)
    : rig_(rig), station_(station), line_(line), list_(list)
{
}

void TestReceiver::Frame(uint8_t type, const ByteBuffer& payload)
{
    rig_.Port(line_).Send(BuildFrame(type, payload));
    rig_.Settle(station_);
}

void TestReceiver::Print(const std::string& text)
{
    rig_.Port(line_).Send(ByteBuffer(text));
    rig_.Settle(station_);
}

int TestReceiver::Ask()
{
    // Clears earlier output, so that what is read after the request is the answer alone.
    rig_.Port(line_).TakeWritten();
    Frame(DownloadRequest, ByteBuffer());
    const ByteBuffer written = rig_.Port(line_).TakeWritten();
    FrameMessage answer;
    // Silence, a different length or a frame that does not parse all count as no answer.
    if (written.size() != 86 || !ParseFrame(reinterpret_cast<const unsigned char*>(written.data()), written.size(), answer))
        return -1;
    for (std::size_t e = 0; e < list_.Entries.size(); ++e)
        if (list_.Entries[e]->Image.compare(0, answer.Payload.size(), answer.Payload) == 0)
            return static_cast<int>(e);
    return -1;
}

void TestReceiver::TakeEntry(int entry)
{
    // The first 82 bytes of the image are its header, so offsets in the requests count from the
    // byte after it.
    const std::size_t payload = list_.Entries.at(static_cast<std::size_t>(entry))->Image.size() - 82;
    for (std::size_t offset = 0; offset < payload; offset += kBlock) {
        // A request is the length in two bytes, high byte first, then the offset in four. A
        // payload of 600 bytes is asked for as 256 at 0, 256 at 256 and 88 at 512.
        const std::size_t length = std::min(kBlock, payload - offset);
        ByteBuffer request;
        request.push_back(static_cast<char>((length >> 8) & 0xFF));
        request.push_back(static_cast<char>(length & 0xFF));
        AppendBigEndian32(request, static_cast<uint32_t>(offset));
        Frame(DataRequest, request);
    }
    for (uint32_t percent : {50u, 100u}) {
        ByteBuffer progress;
        AppendBigEndian32(progress, percent);
        Frame(WriteProgress, progress);
    }
    // The blocks sent in answer are dropped here without being compared with the image.
    rig_.Port(line_).TakeWritten();
}

void TestReceiver::ReportOk()
{
    Frame(StatusText, ByteBuffer("Upgrade OK!"));
}

void TestReceiver::ReportFailure(const std::string& reason)
{
    // Sent without settling, so the reason and the report after it are taken in one go, in that
    // order.
    rig_.Port(line_).Send(ByteBuffer(reason + "\r\n"));
    Frame(StatusText, ByteBuffer("Upgrade Failure!"));
}

std::vector<int> TestReceiver::Upgrade(const std::string& greeting, bool fails)
{
    if (!greeting.empty())
        Print(greeting);
    std::vector<int> answered;
    // Ends when the line gives no answer, after a reported failure, or once the list's last entry
    // is taken. A clean run over three entries returns 0, 1, 2; a failing one returns just the
    // first answered.
    for (;;) {
        const int entry = Ask();
        if (entry < 0)
            return answered;
        answered.push_back(entry);
        TakeEntry(entry);
        if (fails) {
            ReportFailure();
            return answered;
        }
        ReportOk();
        if (static_cast<std::size_t>(entry) + 1 >= list_.Entries.size())
            return answered;
    }
}

std::vector<int> TestReceiver::TakeRest()
{
    return Upgrade(std::string());
}

}  // namespace testsupport
