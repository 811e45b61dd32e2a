// What reading units' ids costs: sixteen lines whose receivers print text at 115200 baud
// (11,520 bytes a second each, in the small pieces a serial port hands over), read as a front
// end reads them, for a minute of text. Three kinds of text: lines that never match, floods
// with no line end at all, and bytes that are not UTF-8. Goal: under 1 % of one core.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "station/UnitIdPattern.h"
#include "station/UnitIdReader.h"
#include "support/CpuTime.h"

using namespace KelmorToolSet;

namespace {

constexpr int kLines = 16;
constexpr std::size_t kBytesPerSecond = 11520;
constexpr std::size_t kPiece = 64;
constexpr int kSeconds = 60;

std::string Text(const char* kind)
{
    std::string text;
    std::mt19937 random(7);
    const std::string kindName = kind;
    while (text.size() < kBytesPerSecond) {
        if (kindName == "log lines")
            text += "DBG tuner lock=0 snr=" + std::to_string(random() % 100) + " ber=0.00" + "\r\n";
        else if (kindName == "flood without line ends")
            text += std::string(1, static_cast<char>('a' + random() % 26));
        else
            text += std::string(1, static_cast<char>(0x80 + random() % 128));
    }
    return text.substr(0, kBytesPerSecond);
}

double PercentOfOneCore(const std::shared_ptr<const UnitIdPattern>& pattern, const std::string& second)
{
    std::vector<UnitIdReader> readers(kLines, UnitIdReader(pattern));
    auto now = UnitIdReader::Clock::now();
    const auto pieceTime = std::chrono::microseconds(1000000 * kPiece / kBytesPerSecond);
    const auto cpuBefore = bench::ThisThreadCpu();
    for (int s = 0; s < kSeconds; ++s) {
        for (std::size_t at = 0; at < second.size(); at += kPiece) {
            const std::string piece = second.substr(at, kPiece);
            for (UnitIdReader& reader : readers) {
                reader.Hear(piece);
                reader.Read(now, false);
            }
            now += pieceTime;
        }
    }
    const auto cpu = bench::ThisThreadCpu() - cpuBefore;
    return 100.0 * bench::Seconds(cpu) / kSeconds;
}

}  // namespace

int main()
{
    std::string error;
    const auto pattern = UnitIdPattern::Compile(R"((?:Serial|S/N)[: ]+([A-Z0-9-]{4,32}))", error);
    if (!pattern) {
        std::fprintf(stderr, "bench_unit_id: %s\n", error.c_str());
        return 1;
    }
    std::printf("unit ids read from %d lines at %zu bytes/s each, %d s of text\n", kLines, kBytesPerSecond, kSeconds);
    bool met = true;
    for (const char* kind : {"log lines", "flood without line ends", "bytes that are not UTF-8"}) {
        const double percent = PercentOfOneCore(pattern, Text(kind));
        std::printf("  %-26s %.3f %% of one core\n", kind, percent);
        met = met && percent < 1.0;
    }
    std::printf("  goal: under 1 %% of one core: %s\n", met ? "met" : "MISSED");
    return 0;
}
