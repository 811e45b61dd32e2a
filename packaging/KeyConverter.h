#pragma once
// The external key converter block2: it reads key.bin in the program directory and writes
// block2.txt there, which becomes the payload of the key upgrade file.
#include <chrono>
#include <string>

namespace KelmorToolSet {

extern const char* const kKeyConverterName;    // "block2"
extern const char* const kKeyConverterOutput;  // "block2.txt"

// Removes any block2.txt left from before, runs the converter found in the program
// directory or else on PATH, in the program directory, and waits for it (at most
// `timeout`). Returns the empty text when it ended well and wrote block2.txt, else what to
// tell the operator. Blocks the calling thread.
std::string RunKeyConverter(const std::string& programDir, std::chrono::milliseconds timeout);

}  // namespace KelmorToolSet
