#pragma once
// The .rs232 file a packaging writes beside the chosen file, in a folder other accounts may
// share (a USB stick, a network folder, the temporary folder): the bytes go into a new file
// of their own, made exclusively under a random name in the same folder, which then takes
// the output's name. Whatever had that name before (a file, a symbolic or hard link planted
// there) is replaced, never written through. The platform's file (posix/OutputFile.cpp,
// win32/OutputFile.cpp) does it. Any thread.
#include <string>

#include "upgradefile/ByteBuffer.h"

namespace KelmorToolSet {

// True when `bytes` are in place under `path`. On false nothing new is left in the folder and
// what had the name before is untouched.
bool ReplaceWithNewFile(const std::string& path, const ByteBuffer& bytes);

}  // namespace KelmorToolSet
