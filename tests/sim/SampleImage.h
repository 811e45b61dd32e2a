#pragma once
// .rs232 images for the simulated receiver's tests.
#include <cstddef>

#include "upgradefile/ByteBuffer.h"

namespace simtest {

// A valid image whose payload of `size` bytes holds every byte value (frame bytes, XON/XOFF,
// CR and LF included); `variant` changes the payload's bytes.
KelmorToolSet::ByteBuffer SampleImage(std::size_t size, unsigned variant = 0);

}  // namespace simtest
