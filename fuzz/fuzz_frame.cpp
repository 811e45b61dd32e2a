// The frame parser on arbitrary bytes: never reads outside them, and what it accepts
// builds back into the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/FrameCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KelmorToolSet::FrameMessage message;
    if (KelmorToolSet::ParseFrame(data, size, message)) {
        const auto rebuilt = KelmorToolSet::BuildFrame(static_cast<uint8_t>(message.Type), message.Payload);
        if (rebuilt.size() != size || rebuilt.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
            std::abort();
    }
    return 0;
}
