#pragma once
// The byte buffer every file image, payload, frame and block is held in.
// A std::string: length-counted, may hold NUL, copied by value, and stored in a
// text archive as "length, one space, raw bytes" — the form packages use.
#include <string>

namespace KelmorToolSet {

using ByteBuffer = std::string;

// Reads the whole of a file in binary mode. Returns false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, ByteBuffer& out);
// The same; on false `why` says why in a person's words ("no such file", "permission denied",
// "a folder, not a file"), without the file's name.
bool ReadWholeFile(const std::string& path, ByteBuffer& out, std::string& why);

}  // namespace KelmorToolSet
