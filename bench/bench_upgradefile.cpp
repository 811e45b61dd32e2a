// Throughput of the CRC and of loading and verifying a large .rs232 file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "upgradefile/Crc32.h"
#include "upgradefile/Rs232Header.h"
#include "upgradefile/UpgradeBuf_ID.h"

using namespace KelmorToolSet;

namespace {

std::string RandomBytes(std::size_t size)
{
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

void BM_Crc32(benchmark::State& state)
{
    const std::string data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(1024)->Arg(64 * 1024)->Arg(16 << 20);

// Loading an entry reads the file, checks both CRCs and keeps the image: what Start does.
void BM_LoadAndVerify16MiB(benchmark::State& state)
{
    Rs232Header record;
    record.SetHeader("ACME", "BOX", "HW1", "V1", "1", "APP", "");
    record.Data = RandomBytes(16 << 20);
    char path[] = "/tmp/upgradetool-bench-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    record.SaveFile(path);
    for (auto _ : state) {
        UpgradeBuf_ID entry;
        if (!entry.Load(path))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(entry.Image.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (16 << 20));
    std::remove(path);
}
BENCHMARK(BM_LoadAndVerify16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
