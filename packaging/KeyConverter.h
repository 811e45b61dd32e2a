#pragma once
// The external key converter block2: it reads key.bin in the working folder and writes
// block2.txt there, which becomes the payload of the key upgrade file.
#include <atomic>
#include <chrono>
#include <string>

#include "PackagingPlaces.h"

namespace KelmorToolSet {

extern const char* const kKeyConverterName;    // "block2"
extern const char* const kKeyConverterOutput;  // "block2.txt"

// Removes any block2.txt left from before in the working folder, runs the converter found in
// the places' converter folders or else on PATH, in the working folder, and waits for it (at
// most `timeout`, or until `cancel` reads true). Returns the empty text when it ended well
// and wrote block2.txt, else what to tell the operator. Blocks the calling thread.
std::string RunKeyConverter(const PackagingPlaces& places, std::chrono::milliseconds timeout,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace KelmorToolSet
