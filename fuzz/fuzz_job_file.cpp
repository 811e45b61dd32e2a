// A station job file: any bytes. Reading it either gives a job that can be run as it stands
// (a port at least, labels and ports distinct, a well-formed hash) or refuses it with a
// JobFileError; nothing else escapes, nothing crashes, however the TOML is broken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "MemoryFile.h"
#include "station/JobFile.h"

using namespace KelmorToolSet;

namespace {

bool IsLowerHex(const std::string& text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static fuzzing::MemoryFile file;
    file.Fill(data, size);
    StationJob job;
    try {
        job = LoadJobFile(file.Path());
    } catch (const JobFileError&) {
        return 0;
    }
    if (job.ports.empty() || job.fileSha256.size() != 64 || !IsLowerHex(job.fileSha256) || job.file.empty())
        std::abort();
    std::set<std::string> labels, ports;
    for (const JobPort& port : job.ports)
        if (port.label.empty() || port.port.empty() || !labels.insert(port.label).second || !ports.insert(port.port).second)
            std::abort();
    return 0;
}
