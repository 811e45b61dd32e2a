#pragma once
// What one input of the line-thread target plays: the images the front end offers, the bytes
// the receiver sends and how they arrive, and how the front end ends the line. Pure.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "upgradefile/ByteBuffer.h"
#include "upgradefile/UpgradeBuf_ID.h"

namespace fuzzing {

struct LineScript {
    // offers[0] is offered when the line starts; offers[1], when present, at read laterOfferAt.
    std::vector<KelmorToolSet::UpgradeBufPtr> offers;
    std::size_t laterOfferAt = 0;
    // A baud-rate request is left together with the later offer.
    bool rateWithOffer = false;
    // Once the receiver's bytes are used up the front end stops the line (a cancel) instead
    // of disconnecting it.
    bool endWithStop = false;
    KelmorToolSet::ByteBuffer receiverBytes;
    // After every gapEvery reads (0: never) come gapLength reads that bring nothing; 21 in a
    // row make the port silent.
    unsigned gapEvery = 0;
    unsigned gapLength = 1;
};

// Input layout: a flag byte (bits 0-1 the first image: empty, 300-byte or 3000-byte payload,
// or raw bytes taken from the input; bit 2 fill in the CRCs of the receiver's frames; bit 3
// end with a stop; bit 4 a later offer; bit 5 a rate request with it), the read of the later
// offer / 4, a gap byte (low nibble gapEvery, bits 4-6 gapLength - 1, bit 7 a silent gap),
// for raw images a length byte and the image, then the receiver's bytes.
LineScript DecodeLineScript(const uint8_t* data, std::size_t size);

// Gives every frame that a reader taking the bytes in order would meet (0x02, length L, then
// L + 1 bytes) the CRC it needs to pass, so that the fuzzer reaches past the CRC check.
void SealFrames(KelmorToolSet::ByteBuffer& bytes);

// A valid .rs232 image with a patterned payload, as an entry with the given Id.
KelmorToolSet::UpgradeBufPtr PatternEntry(std::size_t payloadSize, uint8_t seed, int32_t id);

}  // namespace fuzzing
