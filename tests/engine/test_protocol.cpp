// The protocol as a receiver sees it, over real pseudo-terminals: the test plays the
// receiver's loader on the master end and watches the line's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <random>
#include <thread>

#include "LineFixture.h"
#include "TestImages.h"
#include "engine/EventCode.h"
#include "engine/FrameCodec.h"
#include "engine/IdleLines.h"
#include "engine/PCCOM.h"
#include "upgradefile/BigEndian.h"

using namespace KelmorToolSet;
using namespace enginetest;

namespace {

// 78 payload bytes plus 8 around them: start, length, type, four CRC bytes and end. The length
// byte counts type, payload and CRC, hence 78 + 5 = 83 = 0x53 in the check below.
constexpr std::size_t kHeaderFrameSize = 86;

// Gives an empty list both when `first` is missing and when it is the last code. With repeated
// codes the first occurrence counts, so tests that loop clear the log before each round.
std::vector<int32_t> CodesAfter(const std::vector<int32_t>& codes, int32_t first)
{
    const auto at = std::find(codes.begin(), codes.end(), first);
    return at == codes.end() ? std::vector<int32_t>() : std::vector<int32_t>(at + 1, codes.end());
}

std::vector<int32_t> ValuesOf(int32_t line, int32_t code)
{
    std::vector<int32_t> values;
    for (const RecordedEvent& event : EventLog::Instance().Events())
        if (event.line == line && event.code == code)
            values.push_back(event.value);
    return values;
}

// The receiver's download request must be answered with the forced header of `entry`.
void ExpectHeaderAnswer(ReceiverEnd& receiver, const UpgradeBuf_ID& entry)
{
    receiver.RequestDownload();
    const ByteBuffer frame = receiver.Receive(kHeaderFrameSize);
    // ASSERT leaves only this helper, so the calling test goes on after a failure here; the size
    // check keeps the indexing below within the frame.
    ASSERT_EQ(frame.size(), kHeaderFrameSize);
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x02);
    EXPECT_EQ(static_cast<uint8_t>(frame[1]), 0x53);
    EXPECT_EQ(static_cast<uint8_t>(frame[2]), 0xBC);
    EXPECT_EQ(static_cast<uint8_t>(frame[85]), 0x03);
    FrameMessage message;
    ASSERT_TRUE(ParseFrame(reinterpret_cast<const unsigned char*>(frame.data()), frame.size(), message));
    EXPECT_EQ(message.Payload, entry.Image.substr(0, 78));
}

// Fetches the given blocks in order and checks each against the payload and its CRC.
void ExpectBlocks(ReceiverEnd& receiver, const UpgradeBuf_ID& entry,
                  const std::vector<std::pair<uint32_t, uint16_t>>& blocks)
{
    const ByteBuffer payload = PayloadOf(entry);
    for (const auto& block : blocks) {
        // substr throws when the offset lies beyond the payload, so callers pass only blocks that
        // start inside it or at its end.
        const ByteBuffer expected = payload.substr(block.first, block.second);
        EXPECT_EQ(receiver.FetchBlock(block.first, block.second), expected + CrcBytes(expected))
            << "offset " << block.first << " length " << block.second;
    }
}

// The last block is cut to what is left: 3000 bytes in blocks of 1024 give 1024 at 0, 1024 at 1024
// and 952 at 2048. The block size must not be 0, or the offset would never advance.
std::vector<std::pair<uint32_t, uint16_t>> BlocksCovering(std::size_t size, uint16_t blockSize)
{
    std::vector<std::pair<uint32_t, uint16_t>> blocks;
    for (std::size_t offset = 0; offset < size; offset += blockSize)
        blocks.emplace_back(static_cast<uint32_t>(offset),
                            static_cast<uint16_t>(std::min<std::size_t>(blockSize, size - offset)));
    return blocks;
}

// The length goes first in two bytes, then the offset in four, both with the high byte first. 256
// bytes at offset 512 become 01 00 00 00 02 00.
ByteBuffer DataRequestPayload(uint32_t offset, uint16_t length)
{
    ByteBuffer payload;
    payload.push_back(static_cast<char>(length >> 8));
    payload.push_back(static_cast<char>(length & 0xFF));
    AppendBigEndian32(payload, offset);
    return payload;
}

class Protocol : public LineFixture {};

}  // namespace

TEST_F(Protocol, CompleteUpgradeRaisesItsEventsInOrder)
{
    UseLines(1);
    // The 7 is the entry's number, which comes back as the value of EventUpgradeOk.
    const UpgradeBufPtr entry = MakeEntry(3000, 7);
    StartList(0, ListOf({entry}));

    ExpectHeaderAnswer(Receiver(0), *entry);
    ExpectBlocks(Receiver(0), *entry, BlocksCovering(3000, 1024));
    for (uint8_t percent : {0, 50, 100})
        Receiver(0).ReportProgress(percent);
    Receiver(0).SendStatus("\r\nUpgrade OK!\r\n");
    // The result is awaited before disconnecting, so that the request to end cannot overtake it.
    // The transfer's end does not stop the thread; Disconnect does.
    ASSERT_TRUE(Log().WaitFor(0, EventUpgradeOk));
    Line(0).Disconnect();
    ASSERT_TRUE(Log().WaitFor(0, EventDisconnected));
    ASSERT_TRUE(WaitAllIdle());

    // EventConnectionEstablished comes from the answered header request, and each of the three
    // blocks raises its own event with its offset as the value.
    EXPECT_EQ(Log().Codes(0), (std::vector<int32_t>{EventConnected, EventReady, EventConnectionEstablished,
                                                     EventBlockSent, EventBlockSent, EventBlockSent,
                                                     EventWriteProgress, EventWriteProgress,
                                                     EventWriteProgress, EventUpgradeOk, EventDisconnected}));
    EXPECT_EQ(ValuesOf(0, EventBlockSent), (std::vector<int32_t>{0, 1024, 2048}));
    EXPECT_EQ(ValuesOf(0, EventWriteProgress), (std::vector<int32_t>{0, 50, 100}));
    EXPECT_EQ(ValuesOf(0, EventUpgradeOk), (std::vector<int32_t>{7}));
}

TEST_F(Protocol, BlocksInAnyOrderAndSizeComeWithTheirCrc)
{
    UseLines(1);
    // Larger than 65535, so that offsets need more than the 16 bits a length has.
    constexpr std::size_t kPayload = 70000;
    const UpgradeBufPtr entry = MakeEntry(kPayload);
    StartList(0, ListOf({entry}));

    // File bytes 594 to 849 for a block of 256 at offset 512.
    const ByteBuffer block = Receiver(0).FetchBlock(512, 256);
    EXPECT_EQ(block.substr(0, 256), entry->Image.substr(594, 256));
    // An empty block is the CRC of nothing.
    EXPECT_EQ(Receiver(0).FetchBlock(100, 0), ByteBuffer(4, '\xFF'));
    // The longest possible length is asked at the start and at 4465, where it ends exactly on the
    // last byte; then come the last byte alone and a tail of 1000.
    ExpectBlocks(Receiver(0), *entry, {{0, 65535}, {kPayload - 65535, 65535}, {kPayload - 1, 1}, {69000, 1000}});

    // The whole payload in shuffled 4 KiB blocks, some asked twice.
    auto blocks = BlocksCovering(kPayload, 4096);
    // 70000 bytes give 18 blocks, the last of 368 bytes. Block 3, at offset 12288, is asked a
    // second time, and the fixed seed keeps the order the same from run to run.
    blocks.push_back(blocks[3]);
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(20240501));
    ExpectBlocks(Receiver(0), *entry, blocks);

    Receiver(0).SendStatus("Upgrade OK!");
    ASSERT_TRUE(Log().WaitFor(0, EventUpgradeOk));
    // The offsets follow the order of the requests, including the empty block at 100, which also
    // counts as sent.
    std::vector<int32_t> expected{512, 100, 0, static_cast<int32_t>(kPayload - 65535),
                                  static_cast<int32_t>(kPayload - 1), 69000};
    for (const auto& b : blocks)
        expected.push_back(static_cast<int32_t>(b.first));
    EXPECT_EQ(ValuesOf(0, EventBlockSent), expected);
}

TEST_F(Protocol, UnReadyLineAnswersNothingAndRefusesTheTransfer)
{
    UseLines(1);
    Connect(0);
    Receiver(0).RequestDownload();
    ASSERT_TRUE(Log().WaitFor(0, EventUnreadyForRequest));
    // Without an offered image, each of these four messages raises one
    // EventInvalidStateTransition, even the two result texts.
    Receiver(0).RequestBlock(0, 16);
    Receiver(0).ReportProgress(10);
    Receiver(0).SendStatus("Upgrade OK!");
    Receiver(0).SendStatus("Upgrade Failure!");
    ASSERT_TRUE(Log().WaitFor(0, EventInvalidStateTransition, 4));
    Receiver(0).SendStatus("loader 1.2 waiting");
    // A frame of an unknown type leaves no trace in the expected events below.
    Receiver(0).SendFrame(0x07, "unknown");
    ASSERT_TRUE(Log().WaitFor(0, EventText));
    Line(0).SetBaudRate(115200);
    ASSERT_TRUE(Log().WaitFor(0, EventBaudRateApplied));

    // The first bytes the PC ever sends are the header, once an image is offered.
    const UpgradeBufPtr entry = MakeEntry(100);
    // The line is already connected, so the offer raises EventReady without a second
    // EventConnected.
    StartList(0, ListOf({entry}));
    ExpectHeaderAnswer(Receiver(0), *entry);
    ASSERT_TRUE(Log().WaitFor(0, EventConnectionEstablished));
    EXPECT_EQ(Log().Codes(0),
              (std::vector<int32_t>{EventConnected, EventUnreadyForRequest, EventInvalidStateTransition,
                                    EventInvalidStateTransition, EventInvalidStateTransition,
                                    EventInvalidStateTransition, EventText, EventBaudRateApplied, EventReady,
                                    EventConnectionEstablished}));
}

TEST_F(Protocol, ResultTextsEndTheTransferAndOtherTextsDoNot)
{
    UseLines(1);
    Connect(0);
    const struct {
        ByteBuffer text;
        int32_t event;
        int32_t value;
    } cases[] = {
        {"Upgrade OK!", EventUpgradeOk, 11},
        {ByteBuffer("flash\0Upgrade Failure! then Upgrade OK!", 39), EventUpgradeOk, 11},
        {"...Upgrade Failure!\r\n", EventUpgradeFailed, 0},
    };
    // The log is not cleared between rounds, so each wait asks for one event more than the count
    // taken just before sending.
    for (const auto& c : cases) {
        StartList(0, ListOf({MakeEntry(10, 11)}));
        const std::size_t texts = Log().Count(0, EventText);
        // An ordinary text must leave the offer standing; otherwise the result sent next would be
        // refused and not reported.
        Receiver(0).SendStatus("erasing flash");
        ASSERT_TRUE(Log().WaitFor(0, EventText, texts + 1));
        const std::size_t results = Log().Count(0, c.event);
        Receiver(0).SendStatus(c.text);
        ASSERT_TRUE(Log().WaitFor(0, c.event, results + 1)) << c.text;
        EXPECT_EQ(ValuesOf(0, c.event).back(), c.value);
        // Back in UnReady: a new download request finds nothing offered.
        const std::size_t refusals = Log().Count(0, EventUnreadyForRequest);
        Receiver(0).RequestDownload();
        ASSERT_TRUE(Log().WaitFor(0, EventUnreadyForRequest, refusals + 1)) << c.text;
    }
}

TEST_F(Protocol, LaterOfferReplacesTheImageWhileReady)
{
    UseLines(1);
    const UpgradeBufPtr first = MakeEntry(500, 1, 1);
    const UpgradeBufPtr second = MakeEntry(600, 2, 9);
    StartList(0, ListOf({first, second}));
    EXPECT_EQ(Line(0).CurrentListEntry(), first);

    EXPECT_TRUE(Line(0).NextInList());
    EXPECT_EQ(Line(0).CurrentListEntry(), second);
    // Waiting for this event lets the thread handle the second offer before the header is
    // requested. The event reports an offer made in the ready state, yet the image is replaced.
    ASSERT_TRUE(Log().WaitFor(0, EventInvalidStateTransition));
    ExpectHeaderAnswer(Receiver(0), *second);
    // Offset 550 lies past the first image's 500 payload bytes, so only the second can supply this
    // block.
    ExpectBlocks(Receiver(0), *second, {{550, 50}});
    Receiver(0).SendStatus("Upgrade OK!");
    ASSERT_TRUE(Log().WaitFor(0, EventUpgradeOk));
    EXPECT_EQ(ValuesOf(0, EventUpgradeOk), (std::vector<int32_t>{2}));

    // A successful upgrade does not move the list on. It stays at its last entry until NextInList
    // finds nothing further, returns false and ends it.
    EXPECT_TRUE(Line(0).IsListRunning());
    EXPECT_FALSE(Line(0).NextInList());
    EXPECT_FALSE(Line(0).IsListRunning());
}

TEST_F(Protocol, CancelAndDisconnectEndTheThreadInBothStates)
{
    UseLines(1);
    const struct {
        bool offered;
        bool cancel;
        std::vector<int32_t> ending;
    } cases[] = {
        {false, true, {EventInvalidStateTransition, EventDisconnected}},
        {false, false, {EventDisconnected}},
        {true, true, {EventUserCanceled, EventDisconnected}},
        {true, false, {EventDisconnected}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offered ? "ready, " : "unready, ") + (c.cancel ? "cancel" : "disconnect"));
        // CodesAfter looks for the first match, so events of earlier rounds must be gone.
        Log().Clear();
        Connect(0);
        if (c.offered)
            StartList(0, ListOf({MakeEntry(64)}));
        if (c.cancel)
            Line(0).Stop();
        else
            Line(0).Disconnect();
        ASSERT_TRUE(Log().WaitFor(0, EventDisconnected));
        ASSERT_TRUE(WaitAllIdle());
        EXPECT_EQ(CodesAfter(Log().Codes(0), c.offered ? EventReady : EventConnected), c.ending);
        EXPECT_FALSE(Line(0).IsListRunning());
        // Idle means the port is free again.
        PCCOM port(115200, Pair(0).path());
        EXPECT_TRUE(port.Open());
    }
}

TEST_F(Protocol, ReceiverThatHangsUpLeavesTheLineWaitingUntilDisconnected)
{
    UseLines(1);
    StartList(0, ListOf({MakeEntry(64)}));
    Pair(0).CloseMaster();
    // The dead line keeps polling at its own pace; a request still reaches it.
    Line(0).Stop();
    ASSERT_TRUE(Log().WaitFor(0, EventDisconnected));
    EXPECT_EQ(CodesAfter(Log().Codes(0), EventReady), (std::vector<int32_t>{EventUserCanceled, EventDisconnected}));
}

TEST_F(Protocol, GonePortIsKeptOnTheLineWhileItsThreadWaits)
{
    UseLines(2);
    StartList(0, ListOf({MakeEntry(64)}));
    StartList(1, ListOf({MakeEntry(64)}));
    EXPECT_TRUE(Line(0).IoStatus().IsFine());
    Pair(0).CloseMaster();

    // The loss is a status on the line, so the test polls for it every 20 ms until kDeadline runs
    // out.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!Line(0).IoStatus().IsLost() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Line(0).IoStatus().IsLost());
    // The thread goes on waiting for a request; the neighbour knows nothing of it.
    EXPECT_TRUE(Line(0).HasThread());
    EXPECT_EQ(Log().Count(0, EventDisconnected), 0u);
    EXPECT_TRUE(Line(1).IoStatus().IsFine());
    // The lost port does not end the thread, so the test asks for that itself.
    Line(0).Disconnect();
    ASSERT_TRUE(Log().WaitFor(0, EventDisconnected));
}

TEST_F(Protocol, PortThatDoesNotOpenEndsTheThreadWithItsReason)
{
    UsePorts({"/dev/upgradetool-no-such-port"});
    // StartList returns true even for a missing port, because opening happens later on the line's
    // thread. The failure arrives as an event, with no EventConnected or EventDisconnected around
    // it.
    EXPECT_TRUE(Line(0).StartList(&EventLog::Record, ListOf({MakeEntry(10)})));
    ASSERT_TRUE(Log().WaitFor(0, EventOpenFailed));
    ASSERT_TRUE(WaitAllIdle());
    EXPECT_EQ(Log().Codes(0), (std::vector<int32_t>{EventOpenFailed}));
    EXPECT_EQ(Line(0).OpenError(), ENOENT);
}

TEST_F(Protocol, PortHeldByAnotherObjectDoesNotOpenUntilReleased)
{
    UseLines(1);
    // Holder and line live in the same process, so the refusal shows that the port is locked per
    // open object and not per process.
    auto holder = std::make_unique<PCCOM>(115200, Pair(0).path());
    ASSERT_TRUE(holder->Open());
    ASSERT_TRUE(Line(0).Connect(&EventLog::Record));
    ASSERT_TRUE(Log().WaitFor(0, EventOpenFailed));
    ASSERT_TRUE(WaitAllIdle());
    EXPECT_EQ(Line(0).OpenError(), EWOULDBLOCK);

    holder.reset();
    Connect(0);
    // The successful open has cleared the error left by the failed one.
    EXPECT_EQ(Line(0).OpenError(), 0);
    EXPECT_EQ(Log().Codes(0), (std::vector<int32_t>{EventOpenFailed, EventConnected}));
}

TEST_F(Protocol, SilentReceiverMakesAnUnReadyLineReportIdleAgainAndAgain)
{
    UseLines(1);
    Connect(0);
    // Connect has just returned, so the newest event marks the start of the silence.
    const auto connected = Log().Events().back().at;
    // Two reports take about 2 x 21 x 0.3 s = 12.6 s, so 40 s leaves ample room. Once this holds,
    // the search below is sure to find one.
    ASSERT_TRUE(Log().WaitFor(0, EventIdle, 2, std::chrono::seconds(40)));
    const auto events = Log().Events();
    const auto firstIdle = std::find_if(events.begin(), events.end(), [](const RecordedEvent& e) {
        return e.code == EventIdle;
    });
    // Twenty-one empty reads of about 300 ms each come first.
    EXPECT_GE(firstIdle->at - connected, std::chrono::seconds(6));
}

TEST_F(Protocol, InvalidFramesAreReportedAndCutFramesDroppedQuietly)
{
    UseLines(1);
    const UpgradeBufPtr entry = MakeEntry(256);
    StartList(0, ListOf({entry}));

    ByteBuffer badCrc = BuildFrame(DataRequest, DataRequestPayload(0, 16));
    // Byte 5 is the first offset byte, after start, length, type and two bytes of block length.
    // Flipping one bit there leaves the frame well formed, but its CRC no longer matches.
    badCrc[5] ^= 0x01;
    ByteBuffer badEnd = BuildFrame(DownloadRequest, "");
    badEnd.back() = 0x04;
    const ByteBuffer shortLength("\x02\x03\x01\x02\x03\x04", 6);  // L = 3: four more bytes, then refused
    // Sent in one piece, so the line must find the start of each frame after refusing the one
    // before it. Three events show that none was swallowed by its neighbour.
    Receiver(0).Send(badCrc + badEnd + shortLength);
    ASSERT_TRUE(Log().WaitFor(0, EventInvalidFrame, 3));

    // A frame that never finishes is dropped; the text before it shows when the line falls quiet.
    Receiver(0).Send(ByteBuffer("xyz\x02\x0B\x02\x00", 7));
    ASSERT_TRUE(Log().WaitFor(0, EventText));
    EXPECT_EQ(Log().Events().back().text, "xyz");

    // Nothing was answered to any of it, and the line is still ready.
    ExpectHeaderAnswer(Receiver(0), *entry);
    ASSERT_TRUE(Log().WaitFor(0, EventConnectionEstablished));
    // Still three: the cut frame was not counted as invalid.
    EXPECT_EQ(Log().Count(0, EventInvalidFrame), 3u);
}

TEST_F(Protocol, TextIsCollectedUpToLineFeedsOrSilence)
{
    UseLines(1);
    Connect(0);
    Receiver(0).Send("ABC\r\n");
    ASSERT_TRUE(Log().WaitFor(0, EventText));
    // No line feed ends this text, so it is reported only once the line falls silent, and its NULs
    // are left out. The first text keeps its CR and LF.
    Receiver(0).Send(ByteBuffer("D\0E\0", 4));
    ASSERT_TRUE(Log().WaitFor(0, EventText, 2));
    Line(0).Disconnect();
    ASSERT_TRUE(Log().WaitFor(0, EventDisconnected));

    std::vector<std::string> texts;
    for (const RecordedEvent& event : Log().Events())
        if (event.code == EventText)
            texts.push_back(event.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"ABC\r\n", "DE"}));
}

TEST_F(Protocol, RequestsOutsideTheImageOrTooShortAreRefusedAndTheLineStaysReady)
{
    UseLines(1);
    constexpr uint32_t kPayload = 1000;
    const UpgradeBufPtr entry = MakeEntry(kPayload, 5);
    StartList(0, ListOf({entry}));

    const struct {
        uint8_t type;
        ByteBuffer payload;
    } refused[] = {
        {DataRequest, DataRequestPayload(0, 16).substr(0, 5)},
        {DataRequest, DataRequestPayload(kPayload, 1)},
        {DataRequest, DataRequestPayload(kPayload - 1, 2)},
        {DataRequest, DataRequestPayload(0, kPayload + 1)},
        {DataRequest, DataRequestPayload(kPayload + 1, 0)},
        {DataRequest, DataRequestPayload(0xFFFFFFFF, 2)},       // wraps to 1 in 32 bits
        {DataRequest, DataRequestPayload(0xFFFFFF00, 0x200)},   // wraps to 0x100
        {WriteProgress, ByteBuffer(3, '\x32')},
        {WriteProgress, ""},
    };
    std::size_t count = 0;
    for (const auto& r : refused) {
        Receiver(0).SendFrame(r.type, r.payload);
        // Waiting after each frame ties a failure to its case, numbered from 1.
        ASSERT_TRUE(Log().WaitFor(0, EventInvalidFrame, ++count)) << "case " << count;
    }

    // The first bytes answered are those of the first good request.
    EXPECT_EQ(Receiver(0).FetchBlock(kPayload, 0), ByteBuffer(4, '\xFF'));
    ExpectHeaderAnswer(Receiver(0), *entry);
    Receiver(0).SendStatus("Upgrade OK!");
    ASSERT_TRUE(Log().WaitFor(0, EventUpgradeOk));
    EXPECT_EQ(ValuesOf(0, EventUpgradeOk), (std::vector<int32_t>{5}));
    // A single offset in the list shows that none of the refused requests was counted as sent.
    EXPECT_EQ(ValuesOf(0, EventBlockSent), (std::vector<int32_t>{static_cast<int32_t>(kPayload)}));
}

TEST_F(Protocol, ImageShorterThanAFileHeaderIsNeverSent)
{
    UseLines(1);
    // A file header is 82 bytes long, so 81 is the largest size that must be refused.
    for (std::size_t size : {std::size_t{0}, std::size_t{50}, std::size_t{81}}) {
        SCOPED_TRACE(size);
        Log().Clear();
        StartList(0, ListOf({EntryWithImage(ByteBuffer(size, 'h'), 3)}));
        Receiver(0).RequestDownload();
        // Even a request for no bytes is refused here, because there is no payload for offset 0 to
        // point into.
        Receiver(0).RequestBlock(0, 0);
        ASSERT_TRUE(Log().WaitFor(0, EventInvalidFrame, 2));
        // The refusals leave the line ready, so a result text still ends the transfer.
        Receiver(0).SendStatus("Upgrade OK!");
        ASSERT_TRUE(Log().WaitFor(0, EventUpgradeOk));
        EXPECT_EQ(CodesAfter(Log().Codes(0), EventReady),
                  (std::vector<int32_t>{EventInvalidFrame, EventInvalidFrame, EventUpgradeOk}));
    }
    // An entry with its whole header is answered on the same line, so the earlier refusals do not
    // linger.
    const UpgradeBufPtr entry = MakeEntry(82);
    StartList(0, ListOf({entry}));
    ExpectHeaderAnswer(Receiver(0), *entry);
}

TEST_F(Protocol, TwoLinesUpgradeAtOnce)
{
    UseLines(2);
    const UpgradeBufPtr entry = MakeEntry(200000, 4);
    // Both lines work from the same list and entry, so two threads read one image at the same
    // time.
    const UpgradeList list = ListOf({entry});
    for (int32_t line : {0, 1})
        StartList(line, list);

    auto playReceiver = [&](int32_t line, unsigned seed) {
        ExpectHeaderAnswer(Receiver(line), *entry);
        auto blocks = BlocksCovering(200000, 2048);
        // Different seeds make the lines ask for different parts of the image at any moment.
        std::shuffle(blocks.begin(), blocks.end(), std::mt19937(seed));
        ExpectBlocks(Receiver(line), *entry, blocks);
        Receiver(line).ReportProgress(100);
        Receiver(line).SendStatus("Upgrade OK!");
    };
    std::thread second(playReceiver, 1, 2u);
    playReceiver(0, 1u);
    // Joined before the first ASSERT of the test body: returning early with the thread still
    // joinable would terminate the program. The lambda also refers to locals of this test.
    second.join();

    for (int32_t line : {0, 1}) {
        ASSERT_TRUE(Log().WaitFor(line, EventUpgradeOk));
        // 200000 / 2048 rounds up to 98 blocks, the last with 1344 bytes.
        EXPECT_EQ(Log().Count(line, EventBlockSent), BlocksCovering(200000, 2048).size());
        EXPECT_EQ(ValuesOf(line, EventUpgradeOk), (std::vector<int32_t>{4}));
        EXPECT_EQ(Log().Count(line, EventInvalidFrame), 0u);
    }
}
