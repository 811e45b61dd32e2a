// The frame parser on arbitrary bytes, as the line thread hands it a frame it has read: it
// never reads outside them, and what it accepts builds back into the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/FrameCodec.h"

using namespace KelmorToolSet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the frame lands outside a heap block.
    const std::vector<unsigned char> frame(data, data + size);
    FrameMessage message;
    message.Type = -1;
    if (!ParseFrame(frame.data(), frame.size(), message)) {
        if (message.Type != -1 || !message.Payload.empty()) {
            std::fprintf(stderr, "fuzz_frame: a refused frame changed the message\n");
            std::abort();
        }
        return 0;
    }
    if (size > kMaxFrameSize || message.Payload.size() > kMaxFramePayload) {
        std::fprintf(stderr, "fuzz_frame: accepted more than the largest frame\n");
        std::abort();
    }
    const ByteBuffer rebuilt = BuildFrame(static_cast<uint8_t>(message.Type), message.Payload);
    if (rebuilt.size() != size || rebuilt.compare(0, size, reinterpret_cast<const char*>(data), size) != 0) {
        std::fprintf(stderr, "fuzz_frame: an accepted frame does not build back into its bytes\n");
        std::abort();
    }
    return 0;
}
