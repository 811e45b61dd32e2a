// Turnaround of one line: the time from the last byte of a DataRequest written on the
// receiver's end of a pseudo-terminal to the last byte of the PC's answer read back there;
// and the same for the first request after an offer (the header), which the line first puts
// to the station's gate (is this another unit?), beside the same answer with no gate.
// Usage: bench_turnaround [SAMPLES [BLOCK_BYTES]]   (defaults 20000, 1024)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/BenchImage.h"
#include "support/MachineLoad.h"
#include "support/PtyLines.h"
#include "engine/FrameCodec.h"
#include "station/ReceiverGate.h"
#include "station/UnitIdPattern.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/Rs232Header.h"

using namespace KelmorToolSet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPayloadSize = 1 << 20;
constexpr int kWarmUp = 500;
constexpr int kGapSamples = 300;
constexpr auto kGap = std::chrono::milliseconds(20);
// A lost answer ends the bench rather than hanging it.
constexpr int kAnswerDeadlineMs = 5000;

void WriteAll(int fd, const ByteBuffer& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = write(fd, bytes.data() + done, bytes.size() - done);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw std::runtime_error("the receiver's end refused a write");
        done += static_cast<std::size_t>(sent);
    }
}

// Blocks until `count` bytes came; the clock reading is taken as the last of them arrives.
Clock::time_point ReadAll(int fd, char* into, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = read(fd, into + done, count - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, kAnswerDeadlineMs) <= 0)
            throw std::runtime_error("the PC's answer did not come");
    }
    return Clock::now();
}

ByteBuffer DataRequestFrame(uint32_t offset, uint16_t length)
{
    ByteBuffer payload;
    payload.push_back(static_cast<char>(length >> 8));
    payload.push_back(static_cast<char>(length & 0xFF));
    AppendBigEndian32(payload, offset);
    return BuildFrame(DataRequest, payload);
}

double Percentile(const std::vector<double>& sorted, double fraction)
{
    const std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

// The receiver's end of the line, asking for blocks of one entry round and round.
class Asker {
public:
    Asker(int fd, const UpgradeBuf_ID& entry, uint16_t blockSize)
        : fd_(fd), entry_(entry), blockSize_(blockSize), answer_(blockSize + 4u)
    {
        const uint32_t blocks = static_cast<uint32_t>((entry.Image.size() - Rs232Layout::kHeaderSize) / blockSize);
        for (uint32_t i = 0; i < blocks; ++i)
            requests_.push_back(DataRequestFrame(i * blockSize, blockSize));
    }

    // Takes the header, as a loader does before its first block.
    void Begin()
    {
        WriteAll(fd_, BuildFrame(DownloadRequest, ByteBuffer()));
        std::vector<char> header(kFrameOverhead + Rs232Layout::kHeaderInfoSize);
        ReadAll(fd_, header.data(), header.size());
    }

    // One request and its answer; the turnaround in microseconds.
    double Exchange()
    {
        const uint32_t block = next_++ % static_cast<uint32_t>(requests_.size());
        // Read before the write: a write that is preempted while the line thread answers
        // would otherwise hide that time.
        const auto written = Clock::now();
        WriteAll(fd_, requests_[block]);
        const auto answered = ReadAll(fd_, answer_.data(), answer_.size());
        const auto* bytes = reinterpret_cast<const unsigned char*>(answer_.data());
        if (Crc32(bytes, blockSize_) != LoadBigEndian32(bytes + blockSize_) ||
            entry_.Image.compare(Rs232Layout::kHeaderSize + std::size_t{block} * blockSize_, blockSize_,
                                 answer_.data(), blockSize_) != 0)
            ++badAnswers_;
        return std::chrono::duration<double, std::micro>(answered - written).count();
    }

    uint32_t BadAnswers() const { return badAnswers_; }

private:
    int fd_;
    const UpgradeBuf_ID& entry_;
    uint16_t blockSize_;
    std::vector<ByteBuffer> requests_;
    std::vector<char> answer_;
    uint32_t next_ = 0;
    uint32_t badAnswers_ = 0;
};

// The first request after an offer, `samples` times: the line is offered the entry again, the
// receiver greets (a loader's few lines, its serial among them) and asks for the header.
std::vector<double> FirstRequests(bench::PtyLines& lines, const UpgradeList& list, int samples)
{
    const int fd = lines.ReceiverFd(0);
    const ByteBuffer greeting = "BOOT 2.1 (c) loader\r\nFlash: 8 MiB\r\nSerial: 1234-5678\r\nReady\r\n";
    std::vector<char> header(kFrameOverhead + Rs232Layout::kHeaderInfoSize);
    std::vector<double> micros;
    for (int i = 0; i < samples; ++i) {
        lines.Line(0).StartList(nullptr, list);
        // The greeting wakes the line's thread, which takes the new offer on its next turn.
        WriteAll(fd, greeting);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const auto written = Clock::now();
        WriteAll(fd, BuildFrame(DownloadRequest, ByteBuffer()));
        const auto answered = ReadAll(fd, header.data(), header.size());
        micros.push_back(std::chrono::duration<double, std::micro>(answered - written).count());
    }
    return micros;
}

// Median of the series, after printing it.
double PrintSeries(const char* what, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double value : micros)
        sum += value;
    const double median = Percentile(micros, 0.5);
    std::printf("  %s, %zu samples: median %.1f us, p90 %.1f us, p99 %.1f us, p99.9 %.1f us, min %.1f us, max %.1f us,"
                " mean %.1f us\n",
                what, micros.size(), median, Percentile(micros, 0.90), Percentile(micros, 0.99),
                Percentile(micros, 0.999), micros.front(), micros.back(), sum / static_cast<double>(micros.size()));
    return median;
}

}  // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 20000;
    const uint16_t blockSize = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 1024);
    if (samples < 1 || blockSize < 1 || blockSize > kPayloadSize) {
        std::fprintf(stderr, "usage: bench_turnaround [SAMPLES [BLOCK_BYTES]]\n");
        return 2;
    }
    try {
        bench::PtyLines lines(1);
        const UpgradeBufPtr entry = bench::MakeBenchEntry(kPayloadSize);
        UpgradeList list;
        list.Entries.push_back(entry);
        lines.StartListEverywhere(list);
        Asker asker(lines.ReceiverFd(0), *entry, blockSize);
        asker.Begin();

        for (int i = 0; i < kWarmUp; ++i)
            asker.Exchange();
        std::vector<double> backToBack;
        for (int i = 0; i < samples; ++i)
            backToBack.push_back(asker.Exchange());
        // On a real wire the line thread waits tens of milliseconds between requests: its
        // caches go cold and the CPU may sleep. This is what it adds per block there.
        std::vector<double> afterGap;
        for (int i = 0; i < kGapSamples; ++i) {
            std::this_thread::sleep_for(kGap);
            afterGap.push_back(asker.Exchange());
        }

        // The header: once as the line answered it before it had a gate, once with the
        // station's gate reading the greeting for another unit's id (a unit in hand, so the
        // pattern runs over every line of it).
        constexpr int kFirstSamples = 300;
        const std::vector<double> ungated = FirstRequests(lines, list, kFirstSamples);
        std::string error;
        auto gate = std::make_shared<ReceiverGate>(UnitIdPattern::Compile("Serial: (\\S+)", error));
        gate->UnitInHand(std::string("1234-5678"));
        lines.Line(0).SetRequestGate([gate](const std::string& heard) { return gate->AnotherUnit(heard); });
        const std::vector<double> gated = FirstRequests(lines, list, kFirstSamples);

        std::printf("turnaround, %u-byte blocks over a pty (%s):\n", blockSize, bench::MachineLoad().c_str());
        const double median = PrintSeries("back to back", backToBack);
        PrintSeries("each after 20 ms of quiet", afterGap);
        PrintSeries("first request after an offer (header), no gate", ungated);
        PrintSeries("first request after an offer (header), the station's gate", gated);
        std::printf("  answers with a wrong CRC or wrong bytes: %u\n", asker.BadAnswers());
        std::printf("  goal: median under 500 us (back to back): %s\n", median < 500.0 ? "met" : "MISSED");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_turnaround: %s\n", e.what());
        return 1;
    }
    return 0;
}
