#pragma once
// What a broken receiver might pour onto the line: random bytes, frames that fail their checks
// (bad CRC, bad end byte, a length below 5, cut short), runs of start bytes, NULs and text.
// Never a frame that passes, so the PC must never answer any of it.
#include <cstdint>
#include <random>

#include "upgradefile/ByteBuffer.h"

namespace faulttest {

class Garbage {
public:
    explicit Garbage(uint32_t seed) : random_(seed) {}

    // The next few hundred bytes of garbage. With withLineFeeds false no 0x0A is ever produced
    // (a receiver babbling without ever ending a line).
    KelmorToolSet::ByteBuffer Next(bool withLineFeeds = true);

private:
    KelmorToolSet::ByteBuffer RandomBytes(std::size_t count);
    KelmorToolSet::ByteBuffer InvalidFrame();

    std::mt19937 random_;
};

}  // namespace faulttest
