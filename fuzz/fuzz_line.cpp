// The line thread's receive loop fed arbitrary receiver bytes through an in-memory port, with
// an image offered (and perhaps a second one later, a rate request, a stop or a disconnect).
// Every byte the thread writes is checked against the offered images, every event against
// what was written, and the thread must end when asked, leaving the line idle.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LineScript.h"
#include "MemoryComm.h"
#include "ThreadEnd.h"
#include "support/lines/MemoryLineManager.h"
#include "WriteChecker.h"
#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"

using namespace KelmorToolSet;
using namespace fuzzing;

namespace {

constexpr int32_t kLine = 0;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz_line: %s\n", what.c_str());
    std::abort();
}

// One input's run of the line thread, from the start of the list to the end of the thread.
class LineSession {
public:
    LineSession(const LineScript& script, testsupport::MemoryLineManager& manager);
    ~LineSession() { current_ = nullptr; }

    void Run();
    // The line's EventCallback, on the line thread.
    static void OnEvent(int32_t line, int32_t code, int32_t value);

private:
    void BeforeRead(std::size_t reads, bool drained);
    void Handle(int32_t line, int32_t code, int32_t value);
    void TakeText();
    bool Offered(int32_t id) const;

    static LineSession* current_;
    static ThreadEnd threadEnd_;

    const LineScript& script_;
    testsupport::MemoryLineManager& manager_;
    UpgradeLine& line_;
    WriteChecker checker_;
    std::shared_ptr<MemoryComm> port_;
    std::size_t offersMade_ = 0;
    bool endAsked_ = false;
    bool disconnected_ = false;
};

LineSession* LineSession::current_ = nullptr;
ThreadEnd LineSession::threadEnd_;

LineSession::LineSession(const LineScript& script, testsupport::MemoryLineManager& manager)
    : script_(script), manager_(manager), line_(*manager.Line(kLine))
{
    MemoryComm::Hooks hooks;
    hooks.opened = [] { threadEnd_.ArmOnThisThread(); };
    hooks.beforeRead = [this](std::size_t reads, bool drained) { BeforeRead(reads, drained); };
    hooks.written = [this](const void* bytes, std::size_t count) { checker_.Check(bytes, count); };
    port_ = std::make_shared<MemoryComm>(script.receiverBytes, script.gapEvery, script.gapLength, hooks);
    current_ = this;
}

void LineSession::Run()
{
    UpgradeList list;
    list.Entries.push_back(script_.offers[0]);
    checker_.Offer(*script_.offers[0]);
    offersMade_ = 1;
    // The line's next start opens this port; a start after it gets none.
    auto next = std::make_shared<std::shared_ptr<Comm>>(port_);
    manager_.SetPortMaker(kLine, [next] { return std::exchange(*next, nullptr); });
    threadEnd_.Expect();
    if (!line_.StartList(&LineSession::OnEvent, list))
        Fail("the line did not start");
    threadEnd_.Wait();

    if (!disconnected_)
        Fail("the thread ended without EventDisconnected");
    if (!line_.IsIdle() || line_.HasThread())
        Fail("the line does not read idle after its thread ended");
    if (port_->IsOpen())
        Fail("the thread ended with its port open");
    checker_.Finish();
    TakeText();
}

void LineSession::BeforeRead(std::size_t reads, bool drained)
{
    // Offers and requests of the front end arrive between the thread's turns, as they would
    // from another thread; nothing is offered once the end has been asked for, so the end
    // request cannot be replaced.
    if (!drained && offersMade_ < script_.offers.size() && reads == script_.laterOfferAt) {
        UpgradeList list;
        list.Entries.push_back(script_.offers[offersMade_]);
        checker_.Offer(*script_.offers[offersMade_]);
        ++offersMade_;
        line_.StartList(&LineSession::OnEvent, list);
        if (script_.rateWithOffer)
            line_.SetBaudRate(UpgradeLine::kDefaultBaudRate);
    }
    if (drained && !endAsked_) {
        endAsked_ = true;
        if (script_.endWithStop)
            line_.Stop();
        else
            line_.Disconnect();
    }
}

void LineSession::OnEvent(int32_t line, int32_t code, int32_t value)
{
    if (current_ == nullptr)
        Fail("an event after the run ended");
    current_->Handle(line, code, value);
}

void LineSession::Handle(int32_t line, int32_t code, int32_t value)
{
    if (line != kLine)
        Fail("an event for line " + std::to_string(line));
    if (disconnected_)
        Fail("event " + std::to_string(code) + " after EventDisconnected");
    switch (code) {
    case EventText: TakeText(); break;
    case EventConnectionEstablished: checker_.ConfirmHeaderSent(); break;
    case EventBlockSent: checker_.ConfirmBlockSent(static_cast<uint32_t>(value)); break;
    case EventUpgradeOk:
        if (!Offered(value))
            Fail("EventUpgradeOk with the Id of no offered entry: " + std::to_string(value));
        break;
    case EventWriteProgress:
        if (value < 0 || value > 255)
            Fail("EventWriteProgress beyond one byte");
        break;
    case EventDisconnected: disconnected_ = true; break;
    case EventConnected: case EventReady: case EventUnreadyForRequest: case EventInvalidFrame:
    case EventInvalidStateTransition: case EventUpgradeFailed: case EventUserCanceled: case EventIdle:
    case EventBaudRateApplied:
        break;
    default: Fail("an event with code " + std::to_string(code));
    }
}

// The receiver's text, as a front end takes it: never a frame's start byte or a NUL.
void LineSession::TakeText()
{
    const std::string text = line_.TakeText();
    if (text.find('\0') != std::string::npos || text.find('\x02') != std::string::npos)
        Fail("the line's text holds a NUL or a frame start");
}

bool LineSession::Offered(int32_t id) const
{
    for (std::size_t i = 0; i < offersMade_; ++i)
        if (script_.offers[i]->Id == id)
            return true;
    return false;
}

std::shared_ptr<testsupport::MemoryLineManager> TheManager()
{
    static const std::shared_ptr<testsupport::MemoryLineManager> manager = [] {
        auto made = std::make_shared<testsupport::MemoryLineManager>(std::vector<std::string>{"memory"});
        if (!InstallLineManager(made))
            Fail("the line manager could not be installed");
        return made;
    }();
    return manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const LineScript script = DecodeLineScript(data, size);
    LineSession session(script, *TheManager());
    session.Run();
    return 0;
}
