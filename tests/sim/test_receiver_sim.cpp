// The simulated receiver against a small PC-side peer over real pseudo-terminal pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <unistd.h>

#include "PcResponder.h"
#include "SampleImage.h"
#include "sim/BlockPlan.h"
#include "sim/ReceiverSim.h"
#include "support/PtyPair.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"

using namespace sim;
using namespace simtest;
using namespace std::chrono_literals;
using KelmorToolSet::ByteBuffer;

namespace {

constexpr uint32_t kPayloadSize = 5000;  // ten blocks of 512, the last one 392 bytes
constexpr uint32_t kBlock = 512;

// A pty pair with the far end open too: the receiver may run on either end.
struct Line {
    // Declared before slave because members are initialised in this order and the open needs the
    // pair's path.
    testsupport::PtyPair pair;
    int slave = open(pair.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ~Line() { close(slave); }
};

SimOptions TestOptions()
{
    SimOptions options;
    options.blockSize = kBlock;
    options.bootRetry = 5s;  // happy paths never wait for it
    options.bootAttempts = 3;
    options.answerTimeout = 1s;
    // A fixed seed: the random-order test asserts that the offsets do not arrive sorted, so the
    // order must not change from run to run.
    options.seed = 7;
    return options;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Counts repeats too, because the responder records a request each time it arrives. That makes the
// result the number of tries for one block.
int RequestsAt(const PcResponder& pc, uint32_t offset)
{
    return static_cast<int>(std::count_if(pc.dataRequests.begin(), pc.dataRequests.end(),
                                          [offset](const PcResponder::Request& r) { return r.offset == offset; }));
}

// Runs the receiver on `fd` while `pc` serves; `afterServe` acts once the peer stops serving.
// Never waits without bound, even when the receiver misbehaves.
SimResult Upgrade(int fd, PcResponder& pc, const SimOptions& options,
                  const std::function<void(ReceiverSim&)>& afterServe = {})
{
    // Declared before the future on purpose. The destructor of a future from std::async waits for
    // its thread, so the receiver is still alive whenever that thread uses it.
    ReceiverSim receiver(fd, options);
    auto run = std::async(std::launch::async, [&receiver] { return receiver.RunUpgrade(); });
    // The peer runs on the test's own thread, so the hooks and the records in pc need no locking.
    // The return value is ignored here; callers judge by the SimResult and by what pc recorded.
    pc.Serve();
    if (afterServe)
        afterServe(receiver);
    if (run.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "the receiver did not end";
        // get() below blocks until the receiver's thread returns, so a receiver that is still
        // running has to be told to stop first.
        receiver.Stop();
    }
    return run.get();
}

const ByteBuffer& Image()
{
    static const ByteBuffer image = SampleImage(kPayloadSize);
    return image;
}

TEST(ReceiverSim, UpgradesInSequenceAndInRandomOrder)
{
    for (BlockOrder order : {BlockOrder::Sequential, BlockOrder::Random}) {
        SCOPED_TRACE(order == BlockOrder::Random ? "random" : "sequence");
        Line line;
        SimOptions options = TestOptions();
        options.order = order;
        // The receiver gets the master end and the peer the slave end; the hang-up test swaps
        // them.
        PcResponder pc(line.slave, Image());
        const SimResult result = Upgrade(line.pair.master(), pc, options);

        EXPECT_TRUE(result.Correct()) << result.failure;
        EXPECT_EQ(result.end, SimEnd::Finished);
        EXPECT_TRUE(result.reportedOk);
        EXPECT_EQ(result.headerType, 0xBC);
        EXPECT_EQ(result.payloadLength, kPayloadSize);
        EXPECT_EQ(result.blockCount, 10u);
        EXPECT_EQ(result.blocksVerified, 10u);
        // As many requests as blocks means that no block was asked for twice.
        EXPECT_EQ(result.blocksRequested, 10u);
        EXPECT_EQ(result.badAnswers, 0u);
        // 86 bytes of header frame (78 of payload and 8 of framing), 5000 of payload and a 4-byte
        // CRC for each of 10 blocks: 5126.
        EXPECT_EQ(result.bytesReceived, 86u + kPayloadSize + 10 * 4);

        // Every byte of the payload asked for exactly once, in blocks of at most 512.
        std::vector<PcResponder::Request> requests = pc.dataRequests;
        // Taken in order of arrival, before the requests are sorted below, to tell the two block
        // orders apart.
        std::vector<uint32_t> offsets;
        for (const auto& r : requests)
            offsets.push_back(r.offset);
        EXPECT_EQ(std::is_sorted(offsets.begin(), offsets.end()), order == BlockOrder::Sequential);
        std::sort(requests.begin(), requests.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
        // After sorting, each request must start where the one before it ended. A gap makes the
        // offset too high and a repeat makes it too low; the last block runs from 4608 to 5000.
        uint32_t next = 0;
        for (const auto& r : requests) {
            EXPECT_EQ(r.offset, next);
            EXPECT_LE(r.length, kBlock);
            next = r.offset + r.length;
        }
        EXPECT_EQ(next, kPayloadSize);

        EXPECT_TRUE(Contains(pc.status, "Upgrade OK!"));
        ASSERT_FALSE(pc.progress.empty());
        EXPECT_TRUE(std::is_sorted(pc.progress.begin(), pc.progress.end()));
        EXPECT_EQ(pc.progress.back(), 100u);
        EXPECT_TRUE(Contains(pc.text, "Erasing flash...\r\n"));
    }
}

TEST(ReceiverSim, PayloadsAtBlockEdges)
{
    // An empty payload needs no data request at all and must still end with a result text. With
    // 513 bytes the second block holds a single byte.
    const struct {
        uint32_t size;
        uint32_t blocks;
    } cases[] = {{0, 0}, {1, 1}, {kBlock, 1}, {kBlock + 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Line line;
        PcResponder pc(line.slave, SampleImage(c.size));
        const SimResult result = Upgrade(line.pair.master(), pc, TestOptions());
        EXPECT_TRUE(result.Correct()) << result.failure;
        EXPECT_EQ(result.blockCount, c.blocks);
        EXPECT_TRUE(Contains(pc.status, "Upgrade OK!"));
    }
}

TEST(ReceiverSim, AsksAgainForABlockWhoseAnswerWasBad)
{
    // Offset 1536, the start of the fourth of ten blocks, so good blocks come both before and
    // after the faulty one.
    constexpr uint32_t kFaulty = 3 * kBlock;
    // Each fault edits a full answer of 516 bytes: 512 of data and 4 of CRC. Byte 10 is data,
    // which then no longer fits its CRC, while the last case flips a bit in the CRC itself.
    const struct {
        const char* name;
        std::function<void(ByteBuffer&)> fault;
        bool onlyOnce;
    } cases[] = {
        {"wrong CRC", [](ByteBuffer& a) { a[10] ^= 0x01; }, true},
        {"no answer", [](ByteBuffer& a) { a.clear(); }, true},
        {"cut short", [](ByteBuffer& a) { a.resize(100); }, true},
        {"stray bytes after it", [](ByteBuffer& a) { a += "\x02junk"; }, true},
        {"wrong CRC every time", [](ByteBuffer& a) { a[a.size() - 1] ^= 0x80; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        PcResponder pc(line.slave, Image());
        bool faulted = false;
        // The responder records a request before it calls this hook, so back() is the request
        // being answered. Matching by offset rather than by number keeps the fault on the same
        // block when that block is asked for again.
        pc.alterBlock = [&](ByteBuffer& answer, int) {
            if (pc.dataRequests.back().offset == kFaulty && !(c.onlyOnce && faulted)) {
                c.fault(answer);
                faulted = true;
            }
        };
        const SimOptions options = TestOptions();
        const SimResult result = Upgrade(line.pair.master(), pc, options);

        EXPECT_GE(result.badAnswers, 1u);
        if (c.onlyOnce) {
            // Stray bytes spoil the next answer rather than this one: some block is asked again.
            EXPECT_TRUE(result.Correct()) << result.failure;
            EXPECT_GT(result.blocksRequested, result.blockCount);
            // Both ends count repeats, so equal totals show that no request got lost or was
            // invented.
            EXPECT_EQ(pc.dataRequests.size(), result.blocksRequested);
            EXPECT_TRUE(Contains(pc.status, "Upgrade OK!"));
        } else {
            EXPECT_FALSE(result.Correct());
            EXPECT_FALSE(result.payloadOk);
            // The first request plus every allowed retry.
            EXPECT_EQ(RequestsAt(pc, kFaulty), options.blockRetries + 1);
            // A block that stays bad does not break the run off: the receiver still reaches its
            // end and reports the failure as text.
            EXPECT_EQ(result.end, SimEnd::Finished);
            EXPECT_TRUE(Contains(pc.status, "Upgrade Failure!"));
            EXPECT_TRUE(pc.progress.empty());
        }
    }
}

}  // namespace

namespace {

// Three bytes precede the payload in a frame, so the payload takes bytes 3 to 80 and the frame's
// CRC starts at byte 81.
ByteBuffer HeaderPayload(const ByteBuffer& frame)
{
    return frame.substr(3, 78);
}

}  // namespace

TEST(ReceiverSim, RefusesABadHeaderAndAsksAgain)
{
    using Edit = std::function<void(ByteBuffer& frame)>;
    // Cases that go through BuildFrame() get a frame CRC that fits the edited content, so the
    // refusal has to come from the content or the type. The first case does the reverse: it leaves
    // the payload alone and flips a bit in the CRC.
    const struct {
        const char* name;
        Edit edit;
        int acceptedType;  // 0: refused
    } cases[] = {
        {"wrong frame CRC", [](ByteBuffer& f) { f[3 + 78] ^= 0x01; }, 0},
        {"wrong magic",
         [](ByteBuffer& f) {
             ByteBuffer p = HeaderPayload(f);
             p[5] = 'X';
             f = KelmorToolSet::BuildFrame(0xBC, p);
         },
         0},
        {"77 bytes", [](ByteBuffer& f) { f = KelmorToolSet::BuildFrame(0xBC, HeaderPayload(f).substr(0, 77)); }, 0},
        {"not a header type", [](ByteBuffer& f) { f = KelmorToolSet::BuildFrame(0x05, HeaderPayload(f)); }, 0},
        {"cut short", [](ByteBuffer& f) { f.resize(40); }, 0},
        {"larger than the flash",
         [](ByteBuffer& f) {
             ByteBuffer p = HeaderPayload(f);
             // The four bytes at payload offset 62 become 0xFFFFFFFF, a size just under 4 GiB.
             p.replace(62, 4, "\xFF\xFF\xFF\xFF");
             f = KelmorToolSet::BuildFrame(0xBC, p);
         },
         0},
        {"normal download", [](ByteBuffer& f) { f = KelmorToolSet::BuildFrame(0x01, HeaderPayload(f)); }, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        SimOptions options = TestOptions();
        // Each refused header costs a wait before the next request, so the 5 s of TestOptions()
        // would slow down most cases.
        options.bootRetry = 300ms;
        PcResponder pc(line.slave, Image());
        // Only the first header is spoiled. The second request gets the clean one, so every case
        // can end in a correct upgrade.
        pc.alterHeader = [&c](ByteBuffer& frame, int number) {
            if (number == 1)
                c.edit(frame);
        };
        const SimResult result = Upgrade(line.pair.master(), pc, options);

        EXPECT_TRUE(result.Correct()) << result.failure;
        if (c.acceptedType == 0) {
            EXPECT_GE(result.headersRefused, 1);
            EXPECT_GE(pc.downloadRequests, 2);
            // The type of the clean header the responder builds, which shows that the edited one
            // was not taken.
            EXPECT_EQ(result.headerType, 0xBC);
            EXPECT_TRUE(Contains(pc.text, "Header error\r\n"));
        } else {
            EXPECT_EQ(result.headersRefused, 0);
            EXPECT_EQ(result.headerType, c.acceptedType);
        }
    }
}

TEST(ReceiverSim, AsksForTheHeaderAgainWhileUnanswered)
{
    Line line;
    SimOptions options = TestOptions();
    options.bootRetry = 300ms;
    PcResponder pc(line.slave, Image());
    pc.alterHeader = [](ByteBuffer& frame, int number) {
        // Sending an empty frame writes nothing, so the receiver sees silence rather than a bad
        // header.
        if (number == 1)
            frame.clear();
    };
    const SimResult result = Upgrade(line.pair.master(), pc, options);
    EXPECT_TRUE(result.Correct()) << result.failure;
    EXPECT_GE(pc.downloadRequests, 2);
    EXPECT_EQ(result.downloadRequests, pc.downloadRequests);
}

TEST(ReceiverSim, GivesUpAfterItsBootAttempts)
{
    Line line;
    SimOptions options = TestOptions();
    options.bootRetry = 200ms;
    options.bootAttempts = 2;
    // No responder here. The slave end stays open in Line, so the receiver meets a silent line and
    // not a hang-up.
    ReceiverSim receiver(line.pair.master(), options);
    auto run = std::async(std::launch::async, [&receiver] { return receiver.RunUpgrade(); });
    if (run.wait_for(20s) != std::future_status::ready) {
        // FAIL() returns from the test, and the future's destructor then waits for the thread;
        // without Stop() that wait might not end.
        receiver.Stop();
        FAIL() << "the receiver did not give up";
    }
    const SimResult result = run.get();
    EXPECT_EQ(result.end, SimEnd::NoHeader);
    EXPECT_EQ(result.downloadRequests, 2);
    EXPECT_FALSE(result.Correct());
}

TEST(ReceiverSim, ComparesWithTheExpectedFile)
{
    ByteBuffer otherHeader = Image();
    // Byte 50 lies within the 78 header bytes, so this file differs from the sent one in its
    // header alone.
    otherHeader[50] ^= 0x01;
    const struct {
        const char* name;
        ByteBuffer expected;
        bool same;
    } cases[] = {
        {"the same file", Image(), true},
        {"another payload", SampleImage(kPayloadSize, 1), false},
        {"another header", otherHeader, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        SimOptions options = TestOptions();
        options.expectedImage = c.expected;
        PcResponder pc(line.slave, Image());
        const SimResult result = Upgrade(line.pair.master(), pc, options);
        // True in all three cases: the transfer itself is sound, and only the comparison with the
        // expected file decides the outcome.
        EXPECT_TRUE(result.payloadOk) << result.failure;
        EXPECT_EQ(result.expectOk, c.same);
        EXPECT_EQ(result.Correct(), c.same);
        EXPECT_TRUE(Contains(pc.status, c.same ? "Upgrade OK!" : "Upgrade Failure!"));
    }
}

TEST(ReceiverSim, EndsWithFailureWhenThePeerHangsUp)
{
    const struct {
        const char* name;
        KelmorToolSet::MessageType hangUpAt;
        std::size_t afterBlocks;
    } cases[] = {
        {"waiting for the header", KelmorToolSet::DownloadRequest, 0},
        {"during the payload", KelmorToolSet::DataRequest, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The receiver on the far end, so that closing the master is a hang-up it sees.
        Line line;
        SimOptions options = TestOptions();
        // With zero attempts the run must not end as NoHeader; the test expects the hang-up to end
        // it.
        options.bootAttempts = 0;
        options.bootRetry = 300ms;
        PcResponder pc(line.pair.master(), Image());
        pc.stopAt = [&](const KelmorToolSet::FrameMessage& frame) {
            // stopAt is asked before the request is recorded, so a size of 3 matches the fourth
            // data request, after three answered blocks. For the header case the size is still 0
            // at the first DownloadRequest.
            return frame.Type == c.hangUpAt && pc.dataRequests.size() == c.afterBlocks;
        };
        // The master is closed only after Serve() has returned, so the responder is no longer
        // using the descriptor.
        const SimResult result =
            Upgrade(line.slave, pc, options, [&line](ReceiverSim&) { line.pair.CloseMaster(); });
        EXPECT_EQ(result.end, SimEnd::PeerClosed);
        EXPECT_FALSE(result.Correct());
        // Only the second case gets as far as an accepted header.
        EXPECT_EQ(result.headerOk, c.afterBlocks > 0);
        EXPECT_FALSE(result.failure.empty());
    }
}

TEST(ReceiverSim, StopEndsAWaitingReceiver)
{
    Line line;
    SimOptions options = TestOptions();
    options.bootAttempts = 0;
    PcResponder pc(line.slave, Image());
    // Waiting for the first request makes sure that the receiver is running when Stop() is called,
    // and leaving it unanswered keeps it waiting for a header.
    pc.stopAt = [](const KelmorToolSet::FrameMessage& frame) { return frame.Type == KelmorToolSet::DownloadRequest; };
    const SimResult result = Upgrade(line.pair.master(), pc, options, [](ReceiverSim& receiver) { receiver.Stop(); });
    EXPECT_EQ(result.end, SimEnd::Stopped);
    EXPECT_FALSE(result.Correct());
}

TEST(ReceiverSim, ReportsAFlashWriteFailureWhenToldTo)
{
    Line line;
    SimOptions options = TestOptions();
    options.result = ReportedResult::Failure;
    PcResponder pc(line.slave, Image());
    const SimResult result = Upgrade(line.pair.master(), pc, options);
    EXPECT_TRUE(result.Correct()) << result.failure;  // what it saw was right; it was told to fail
    EXPECT_FALSE(result.reportedOk);
    EXPECT_TRUE(Contains(pc.status, "Upgrade Failure!"));
    EXPECT_FALSE(Contains(pc.status, "Upgrade OK!"));
    ASSERT_FALSE(pc.progress.empty());
    // A reported write failure ends the progress at 50, where a good upgrade goes on to 100.
    EXPECT_EQ(pc.progress.back(), 50u);
}

TEST(ReceiverSim, RunsUpgradesInARowAcrossPowerCycles)
{
    Line line;
    SimOptions options = TestOptions();
    options.powerCycles = 2;
    ReceiverSim receiver(line.pair.master(), options);
    // Filled on the receiver's thread and read here only after run.get(), which orders the two
    // accesses. It is declared before the future so that it outlives the thread.
    std::vector<SimResult> seen;
    auto run = std::async(std::launch::async, [&] { return receiver.Run([&](const SimResult& r) { seen.push_back(r); }); });
    PcResponder pc(line.slave, Image());
    // Serve() returns at each result text, so two power cycles take two calls. Bytes of the second
    // cycle that were already read wait in the responder's buffer.
    EXPECT_TRUE(pc.Serve());
    EXPECT_TRUE(pc.Serve());
    if (run.wait_for(20s) != std::future_status::ready) {
        receiver.Stop();
        FAIL() << "the receiver did not end";
    }
    const SimRunSummary summary = run.get();
    EXPECT_EQ(summary.cycles, 2);
    EXPECT_EQ(summary.correct, 2);
    EXPECT_TRUE(summary.allCorrect);
    EXPECT_EQ(seen.size(), 2u);
    // One request per cycle, as the 5 s retry time is never reached.
    EXPECT_EQ(pc.downloadRequests, 2);
}

TEST(ReceiverSim, PacedLineIsNeverFasterThanTheWire)
{
    // A lower bound only: the loader waits for each answer, so requests and answers add up.
    constexpr unsigned kBaud = 115200;
    // Six bytes of payload and eight of framing.
    constexpr uint32_t kDataRequestFrame = 6 + 8;
    Line line;
    SimOptions options = TestOptions();
    options.paceBaud = kBaud;
    options.blockSize = 1024;
    PcResponder pc(line.slave, SampleImage(4096));
    // Started before the receiver's thread exists and read after it has ended, so the measured
    // time can only be longer than the transfer, never shorter.
    const auto start = std::chrono::steady_clock::now();
    const SimResult result = Upgrade(line.pair.master(), pc, options);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.Correct()) << result.failure;
    const double wireBytes = double(result.bytesReceived) + kDataRequestFrame * result.blocksRequested;
    // A byte takes ten bits on the wire with its start and stop bit. Without repeats that is 4198
    // bytes received and 4 * 14 sent, 4254 in all, or about 0.37 s at 115200 baud.
    EXPECT_GE(elapsed.count(), wireBytes * 10 / kBaud);
}

TEST(ReceiverSimBlockPlan, CoversThePayloadExactlyOnce)
{
    // The last case ends at the top of the 32-bit range: 0xFFFFFFFF is exactly 65537 blocks of
    // 0xFFFF.
    const struct {
        uint32_t length;
        uint32_t block;
    } cases[] = {{0, 1024}, {1, 1024}, {1024, 1024}, {1025, 1024}, {5000, 512}, {100, 1}, {0xFFFFFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        for (BlockOrder order : {BlockOrder::Sequential, BlockOrder::Random}) {
            SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.block));
            std::vector<Block> blocks = PlanBlocks(c.length, c.block, order, 99);
            // Division rounded up: length 1025 with blocks of 1024 gives 2048 / 1024 = 2. The sum
            // is widened first because the largest case would overflow 32 bits.
            EXPECT_EQ(blocks.size(), (uint64_t(c.length) + c.block - 1) / c.block);
            std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.offset < b.offset; });
            uint64_t next = 0;
            for (const Block& b : blocks) {
                // ASSERT leaves the test at the first mismatch, where EXPECT could print a failure
                // for each of 65537 blocks.
                ASSERT_EQ(b.offset, next);
                ASSERT_GE(b.length, 1u);
                ASSERT_LE(b.length, c.block);
                next += b.length;
            }
            EXPECT_EQ(next, c.length);
        }
    }
}
