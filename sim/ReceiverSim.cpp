/*
 * Plays the boot loader's side of an upgrade over a serial line: it asks for a header, fetches the
 * payload block by block, checks it and reports a result, once per power cycle. Run repeats
 * RunUpgrade, whose steps each return false once the line has ended. The cause then waits in
 * lineEnd_, set mostly by EndOn, and RunUpgrade copies it into the result. Bad data takes another
 * path: it is recorded through Fail and the flags in SimResult, and the upgrade carries on to
 * report its failure over the line.
 */
#include "ReceiverSim.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>

#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/Rs232Header.h"

namespace sim {

using namespace KelmorToolSet;
using namespace std::chrono_literals;
using Clock = SerialLine::Clock;

namespace {

// What the loader prints on the line between frames.
const char kBanner[] = "Boot loader 2.1 (simulated receiver)\r\n";
const char kHeaderError[] = "Header error\r\n";
const char kChecksumError[] = "Checksum error\r\n";
const char kErasing[] = "Erasing flash...\r\n";
const char kWriting[] = "Writing flash...\r\n";
const char kWriteError[] = "Flash write error\r\n";
const char kRebooting[] = "Rebooting...\r\n";
const char kUpgradeOk[] = "Upgrade OK!";
const char kUpgradeFailure[] = "Upgrade Failure!";
const char kMagic[] = "DLINFO";  // with its NUL: the seven bytes a header starts with

// The simulated flash: a header announcing more is refused rather than allocated.
constexpr uint32_t kFlashSize = 64u << 20;
// After a bad answer the rest of it may still be on its way; the repeat starts on a quiet line.
constexpr auto kQuietBeforeRepeat = 50ms;
constexpr auto kDiscardLimit = 2s;
// Percent between two WriteProgress frames. It must divide both 50 and 100, or WriteFlash would
// stop short of the figure it was asked for.
constexpr int kProgressStep = 10;

std::string Hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Read as unsigned, so that bytes above 0x7F are not sign-extended when numbers are put together
// from them.
const unsigned char* Bytes(const ByteBuffer& buffer)
{
    return reinterpret_cast<const unsigned char*>(buffer.data());
}

ByteBuffer BigEndian32(uint32_t value)
{
    ByteBuffer bytes;
    AppendBigEndian32(bytes, value);
    return bytes;
}

// Length in two bytes, then offset in four, high byte first: 512 bytes at offset 1024 give 02 00
// 00 00 04 00. The constructor's clamp keeps the length within its two bytes.
ByteBuffer DataRequestPayload(const Block& block)
{
    ByteBuffer payload;
    payload.push_back(static_cast<char>((block.length >> 8) & 0xFF));
    payload.push_back(static_cast<char>(block.length & 0xFF));
    AppendBigEndian32(payload, block.offset);
    return payload;
}

}  // namespace

// `options` has been moved from by the time line_ is built, so the pace is read from options_.
ReceiverSim::ReceiverSim(int fd, SimOptions options, NoteSink notes)
    : options_(std::move(options)), notes_(std::move(notes)), line_(fd, options_.paceBaud, stop_)
{
    // A DataRequest carries its length in 16 bits, and a block of 0 would never end the plan.
    options_.blockSize = std::clamp<uint32_t>(options_.blockSize, 1, 0xFFFF);
}

// A bad upgrade still ends as Finished and the next cycle follows; only a lost line, a stop or a
// missing header breaks the loop. With no set number of cycles, that is the only way out.
SimRunSummary ReceiverSim::Run(const std::function<void(const SimResult&)>& onCycle)
{
    const bool endless = options_.powerCycles == 0;
    SimRunSummary summary;
    while (endless || summary.cycles < options_.powerCycles) {
        SimResult result = RunUpgrade();
        // Switching off a receiver that was only waiting for a PC is no failed upgrade.
        const bool idle = !result.headerOk && result.end != SimEnd::Finished;
        // Only an endless run leaves an idle cycle out: two correct upgrades, then a stop while
        // waiting, count as 2 of 2. With a set number of cycles the idle one counts and is not
        // correct.
        if (!(endless && idle)) {
            ++summary.cycles;
            summary.correct += result.Correct() ? 1 : 0;
            if (onCycle)
                onCycle(result);
        }
        summary.last = std::move(result);
        if (summary.last.end != SimEnd::Finished)
            break;
    }
    // A set number of cycles must also have been reached, so a run cut short after only correct
    // ones does not pass.
    summary.allCorrect = summary.cycles > 0 && summary.correct == summary.cycles &&
                         (endless || summary.cycles == options_.powerCycles);
    return summary;
}

SimResult ReceiverSim::RunUpgrade()
{
    SimResult result;
    // Left over from the cycle before otherwise; the steps below write it only when something ends
    // the run.
    lineEnd_ = SimEnd::Finished;
    // The line counts bytes over all cycles, so this cycle's share is a difference.
    const uint64_t readBefore = line_.BytesRead();
    // The seed in use is kept in the result, so a random block order can be asked for again.
    result.seed = options_.seed != 0 ? options_.seed : std::random_device{}();
    Note("power on");
    if (SendText(kBanner) && SendGreeting() && AwaitHeader(result) && TransferPayload(result))
        FinishUpgrade(result);
    result.end = lineEnd_;
    // Fail keeps the first reason, so after a missing header this text only reaches the notes.
    if (result.end != SimEnd::Finished)
        Fail(result, std::string("run ended: ") + SimEndName(result.end));
    result.bytesReceived = line_.BytesRead() - readBefore;
    return result;
}

bool ReceiverSim::AwaitHeader(SimResult& result)
{
    for (int attempt = 1; options_.bootAttempts == 0 || attempt <= options_.bootAttempts; ++attempt) {
        if (!SendFrame(DownloadRequest, ByteBuffer()))
            return false;
        ++result.downloadRequests;
        Note("sent DownloadRequest #" + std::to_string(attempt));
        // Set once per request: refused frames do not push the next DownloadRequest back.
        const auto retryAt = Clock::now() + options_.bootRetry;
        for (;;) {
            FrameMessage frame;
            bool valid = false;
            const IoStatus status = ReadFrame(retryAt, frame, valid);
            // Leaves the inner loop only, and the outer one sends the next DownloadRequest.
            if (status == IoStatus::TimedOut)
                break;
            if (status != IoStatus::Ok) {
                EndOn(status);
                return false;
            }
            if (!valid)
                Note("refused a header frame: bad framing or CRC");
            // AcceptHeader notes its own reason for refusing, so only a malformed frame is noted
            // here.
            if (valid && AcceptHeader(frame, result))
                return true;
            // A refused header is answered by the next DownloadRequest, on the usual timer.
            ++result.headersRefused;
            if (!SendText(kHeaderError))
                return false;
        }
    }
    lineEnd_ = SimEnd::NoHeader;
    Fail(result, "no header after " + std::to_string(result.downloadRequests) + " DownloadRequests");
    return false;
}

// Ok with `valid` false means a frame began but was cut short or did not parse; TimedOut means no
// frame began before the deadline. Bytes ahead of the start byte are skipped.
IoStatus ReceiverSim::ReadFrame(Clock::time_point deadline, FrameMessage& frame, bool& valid)
{
    valid = false;
    unsigned char byte = 0;
    do {
        // A peer that never stops sending must not hold off the deadline.
        if (Clock::now() >= deadline)
            return IoStatus::TimedOut;
        const IoStatus status = line_.ReadByte(byte, deadline);
        if (status != IoStatus::Ok)
            return status;
    } while (byte != kFrameStart);

    // Once a frame has begun, its rest gets the answer time-out, not what is left of the boot timer.
    ByteBuffer bytes(1, static_cast<char>(kFrameStart));
    IoStatus status = line_.ReadExact(1, bytes, options_.answerTimeout);
    // The length byte is read as unsigned: 0xFF asks for 256 more bytes, where a signed char would
    // make it -1 + 1 = 0.
    if (status == IoStatus::Ok)
        status = line_.ReadExact(static_cast<unsigned char>(bytes[1]) + 1u, bytes, options_.answerTimeout);
    if (status == IoStatus::TimedOut)
        return IoStatus::Ok;  // cut short: an invalid frame
    if (status == IoStatus::Ok)
        valid = ParseFrame(Bytes(bytes), bytes.size(), frame);
    return status;
}

// The result is filled in only once every check has passed, so a refused header leaves no trace in
// it. The size is checked first among the payload's checks because the fixed offsets read later
// must lie inside it.
bool ReceiverSim::AcceptHeader(const FrameMessage& frame, SimResult& result)
{
    if (frame.Type != HeaderForced && frame.Type != HeaderNormal) {
        Note("refused a frame of type " + Hex(frame.Type, 2) + " while waiting for the header");
        return false;
    }
    if (frame.Payload.size() != Rs232Layout::kHeaderInfoSize) {
        Note("refused a header of " + std::to_string(frame.Payload.size()) + " bytes");
        return false;
    }
    if (frame.Payload.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
        Note("refused a header without the DLINFO magic");
        return false;
    }
    const uint32_t length = LoadBigEndian32(Bytes(frame.Payload) + Rs232Layout::kDataLength);
    if (length > kFlashSize) {
        Note("refused a header announcing " + std::to_string(length) + " bytes: larger than the flash");
        return false;
    }
    result.headerOk = true;
    result.headerType = frame.Type;
    result.payloadLength = length;
    result.payloadCrc = LoadBigEndian32(Bytes(frame.Payload) + Rs232Layout::kPayloadCrc);
    Note("header " + Hex(frame.Type, 2) + ": " + std::to_string(length) + " bytes, payload CRC " +
         Hex(result.payloadCrc, 8));
    // A header unlike the expected file's is still accepted: the transfer runs in full and
    // FinishUpgrade then reports the failure.
    if (options_.expectedImage && options_.expectedImage->compare(0, frame.Payload.size(), frame.Payload) != 0) {
        result.expectOk = false;
        Fail(result, "the header differs from the expected file's");
    }
    return true;
}

// False means only that the line ended. A block given up on returns true, with payloadOk not set,
// so that FinishUpgrade can tell the peer about the failure.
bool ReceiverSim::TransferPayload(SimResult& result)
{
    const std::vector<Block> blocks =
        PlanBlocks(result.payloadLength, options_.blockSize, options_.order, result.seed);
    result.blockCount = static_cast<uint32_t>(blocks.size());
    if (!SendText("Receiving " + std::to_string(result.payloadLength) + " bytes\r\n"))
        return false;
    flash_.assign(result.payloadLength, '\xFF');
    ByteBuffer answer;
    for (const Block& block : blocks) {
        switch (FetchBlock(block, answer, result)) {
        case Fetch::Verified:
            // The answer also holds the four CRC bytes, so only the block's own length is copied.
            flash_.replace(block.offset, block.length, answer, 0, block.length);
            ++result.blocksVerified;
            CompareWithExpected(block, answer.data(), result);
            break;
        case Fetch::Failed:
            Fail(result, "block at offset " + std::to_string(block.offset) + ": no good answer after " +
                             std::to_string(options_.blockRetries + 1) + " requests");
            return true;
        case Fetch::LineEnded:
            return false;
        }
    }
    // Each block passed its own CRC, but only this one, over the bytes in their final places, ties
    // the payload to the header.
    const uint32_t crc = Crc32(flash_.data(), flash_.size());
    result.payloadOk = crc == result.payloadCrc;
    if (!result.payloadOk)
        Fail(result, "payload CRC " + Hex(crc, 8) + " is not the header's " + Hex(result.payloadCrc, 8));
    // The blocks were compared one by one, which cannot show that the expected file goes on after
    // the last of them.
    if (options_.expectedImage && result.expectOk &&
        options_.expectedImage->size() != Rs232Layout::kHeaderSize + uint64_t(flash_.size())) {
        result.expectOk = false;
        Fail(result, "the payload's length differs from the expected file's");
    }
    return true;
}

// Sends the request up to blockRetries + 1 times: 2 retries allow 3 requests. Failed means the
// line still works but no answer was good.
ReceiverSim::Fetch ReceiverSim::FetchBlock(const Block& block, ByteBuffer& answer, SimResult& result)
{
    const ByteBuffer request = DataRequestPayload(block);
    for (int attempt = 0; attempt <= options_.blockRetries; ++attempt) {
        if (!SendFrame(DataRequest, request))
            return Fetch::LineEnded;
        ++result.blocksRequested;
        // ReadExact appends, so bytes of a failed attempt would otherwise stand in front of the
        // repeat.
        answer.clear();
        // A block is followed by its CRC in four bytes, high byte first: 512 bytes of data make an
        // answer of 516.
        IoStatus status = line_.ReadExact(block.length + 4u, answer, options_.answerTimeout);
        if (status == IoStatus::Ok &&
            Crc32(answer.data(), block.length) == LoadBigEndian32(Bytes(answer) + block.length))
            return Fetch::Verified;
        if (status != IoStatus::Ok && status != IoStatus::TimedOut) {
            EndOn(status);
            return Fetch::LineEnded;
        }
        ++result.badAnswers;
        Note("block at offset " + std::to_string(block.offset) +
             (status == IoStatus::Ok ? ": CRC error"
                                     : ": answer cut short (" + std::to_string(answer.size()) + " of " +
                                           std::to_string(block.length + 4u) + " bytes)"));
        status = line_.Discard(kQuietBeforeRepeat, kDiscardLimit);
        if (status != IoStatus::Ok) {
            EndOn(status);
            return Fetch::LineEnded;
        }
    }
    return Fetch::Failed;
}

void ReceiverSim::CompareWithExpected(const Block& block, const char* bytes, SimResult& result)
{
    // After the first difference the rest is not compared, so one wrong file gives one failure and
    // not one per block.
    if (!options_.expectedImage || !result.expectOk)
        return;
    const ByteBuffer& image = *options_.expectedImage;
    const uint64_t at = Rs232Layout::kHeaderSize + uint64_t(block.offset);
    // The length is checked first because compare throws when its start lies beyond the image's
    // end. The sum is 64-bit, so a high offset cannot wrap past the check.
    if (at + block.length > image.size() || image.compare(at, block.length, bytes, block.length) != 0) {
        result.expectOk = false;
        Fail(result, "block at offset " + std::to_string(block.offset) + " differs from the expected file");
    }
}

// A payload that failed its checks is reported as such whatever result the options ask for; the
// option decides only for a verified one. Each chain stops at the first send that fails.
void ReceiverSim::FinishUpgrade(SimResult& result)
{
    const bool verified = result.payloadOk && result.expectOk;
    bool sent = true;
    if (!verified) {
        sent = SendText(kChecksumError) && SendFrame(StatusText, kUpgradeFailure);
    } else if (options_.result == ReportedResult::Failure) {
        // The simulated write error comes halfway, after progress frames from 0 to 50.
        sent = SendText(kErasing) && SendText(kWriting) && WriteFlash(50) && SendText(kWriteError) &&
               SendFrame(StatusText, kUpgradeFailure);
    } else {
        sent = SendText(kErasing) && SendText(kWriting) && WriteFlash(100) && SendFrame(StatusText, kUpgradeOk);
        result.reportedOk = sent;
    }
    if (!sent)
        return;
    Note(std::string("reported ") + (result.reportedOk ? kUpgradeOk : kUpgradeFailure));
    // The return value is not needed: if the line ends here, Send has already put the cause in
    // lineEnd_, which RunUpgrade reads next.
    SendText(kRebooting);
}

// Sends 0 and then each further step after its share of writeTime: up to 50 that is six frames and
// five waits.
bool ReceiverSim::WriteFlash(int upToPercent)
{
    const auto step = options_.writeTime * kProgressStep / 100;
    for (int percent = 0; percent <= upToPercent; percent += kProgressStep) {
        if (percent > 0 && step > step.zero()) {
            const auto until = Clock::now() + step;
            // Sleeps at most 100 ms at a time, so a stop is noticed soon even in a long step.
            while (Clock::now() < until && !stop_.load())
                std::this_thread::sleep_until(std::min<Clock::time_point>(until, Clock::now() + 100ms));
            if (stop_.load()) {
                lineEnd_ = SimEnd::Stopped;
                return false;
            }
        }
        if (!SendFrame(WriteProgress, BigEndian32(static_cast<uint32_t>(percent))))
            return false;
    }
    return true;
}

bool ReceiverSim::SendFrame(uint8_t type, const ByteBuffer& payload)
{
    return Send(BuildFrame(type, payload));
}

bool ReceiverSim::SendGreeting()
{
    for (const std::string& line : options_.greeting)
        if (!SendText(line + "\r\n"))
            return false;
    return true;
}

bool ReceiverSim::SendText(const std::string& text)
{
    return Send(text);
}

// All output passes through here, so a failed write has its cause in lineEnd_ before any caller
// sees false.
bool ReceiverSim::Send(const ByteBuffer& bytes)
{
    const IoStatus status = line_.Write(bytes);
    if (status != IoStatus::Ok)
        EndOn(status);
    return status == IoStatus::Ok;
}

// A time-out comes here only from writing or discarding; those of reads are handled by their
// callers as a missing or short answer. Ok changes nothing.
void ReceiverSim::EndOn(IoStatus status)
{
    if (status == IoStatus::Closed)
        lineEnd_ = SimEnd::PeerClosed;
    else if (status == IoStatus::Stopped)
        lineEnd_ = SimEnd::Stopped;
    else if (status == IoStatus::TimedOut)
        lineEnd_ = SimEnd::LineStuck;
}

// Only the first reason is kept in the result, as later ones tend to follow from it; all of them
// are noted.
void ReceiverSim::Fail(SimResult& result, const std::string& why)
{
    if (result.failure.empty())
        result.failure = why;
    Note(why);
}

void ReceiverSim::Note(const std::string& text) const
{
    if (notes_)
        notes_(text);
}

}  // namespace sim
