// What a receiver prints, read for its unit's own id: any bytes, cut into pieces of any sizes,
// and any pattern. A pattern that compiles never makes reading fail; an id is never longer
// than kept, and is always text the receiver printed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "station/UnitIdPattern.h"
#include "station/UnitIdReader.h"

using namespace KelmorToolSet;

// The input is: a piece size byte, a pattern up to the first newline, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t piece = data[0] == 0 ? size : data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t newline = rest.find('\n');
    const std::string pattern = rest.substr(0, newline);
    const std::string text = newline == std::string::npos ? std::string() : rest.substr(newline + 1);
    std::string error;
    const auto compiled = UnitIdPattern::Compile(pattern, error);
    if (!compiled)
        return 0;
    UnitIdReader reader(compiled);
    auto now = UnitIdReader::Clock::now();
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.Hear(text.substr(at, piece));
        now += std::chrono::milliseconds(100);
        reader.Read(now, at % 3 == 0);
        if (const auto& id = reader.Id()) {
            if (id->empty() || id->size() > UnitIdPattern::kLongestId || text.find(*id) == std::string::npos)
                std::abort();
        }
    }
    return 0;
}
