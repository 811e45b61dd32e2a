#pragma once
// The waits of the packaging steps. The program uses the defaults; tests shorten the pauses.
#include <chrono>

namespace KelmorToolSet {

struct PackagingOptions {
    // After each working copy, so that a slow file system has finished the copy.
    std::chrono::milliseconds copyPause{200};
    // Longest wait for the key converter; after it the converter is ended and nothing is packaged.
    std::chrono::milliseconds converterTimeout{60000};
};

}  // namespace KelmorToolSet
