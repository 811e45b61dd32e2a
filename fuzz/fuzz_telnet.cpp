// What a network port's server sends, through the Telnet framing and the port set-up: any
// bytes, cut into reads of any sizes. Decoding must not depend on where reads are cut, data
// sent must come back unchanged, and every answer the set-up gives must itself decode to
// whole commands and no data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ComPortNegotiation.h"
#include "engine/TelnetCodec.h"

using namespace KelmorToolSet;

namespace {

struct Decoded {
    std::string data;
    std::vector<TelnetCommand> commands;
};

// The first input byte picks the read sizes, the rest is what the server sends.
Decoded DecodeInReads(const uint8_t* bytes, std::size_t size, uint8_t cut)
{
    TelnetCodec codec;
    Decoded out;
    const std::size_t step = cut == 0 ? size + 1 : cut;
    for (std::size_t at = 0; at < size; at += step)
        codec.Decode(bytes + at, std::min(step, size - at), out.data, out.commands);
    return out;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* bytes = input + 1;
    const std::size_t count = size - 1;
    const Decoded whole = DecodeInReads(bytes, count, 0);
    const Decoded cut = DecodeInReads(bytes, count, input[0]);
    Check(whole.data == cut.data && whole.commands == cut.commands);
    for (std::size_t i = 0; i < whole.commands.size(); ++i)
        Check(whole.commands[i].at == cut.commands[i].at && whole.commands[i].at <= whole.data.size());

    ComPortNegotiation negotiation(115200);
    for (const TelnetCommand& command : whole.commands) {
        const std::string answer = negotiation.OnCommand(command);
        const Decoded echoed = DecodeInReads(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), 0);
        Check(echoed.data.empty());
    }
    negotiation.State();

    std::string encoded;
    TelnetCodec::EncodeData(bytes, count, encoded);
    const Decoded back = DecodeInReads(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), input[0]);
    Check(back.data == std::string(reinterpret_cast<const char*>(bytes), count) && back.commands.empty());
    return 0;
}
