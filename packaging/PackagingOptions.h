#pragma once
// The waits of the packaging steps. The program uses the defaults; tests shorten the pauses.
#include <atomic>
#include <chrono>
#include <memory>

namespace KelmorToolSet {

struct PackagingOptions {
    // After each working copy, so that a slow file system has finished the copy.
    std::chrono::milliseconds copyPause{200};
    // Longest wait for the key converter; after it the converter is ended and nothing is packaged.
    std::chrono::milliseconds converterTimeout{60000};
    // Set from any thread to end the converter at once (the operator's Cancel); may be empty.
    std::shared_ptr<std::atomic<bool>> cancel;
};

}  // namespace KelmorToolSet
