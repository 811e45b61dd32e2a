#pragma once
// The lines a barcode scanner types on standard input, read on a thread of their own so the
// station's loop never waits for the operator. The thread is left to end with the process:
// a read from the terminal cannot be interrupted portably, and it touches only its own state.
#include <memory>
#include <string>
#include <vector>

namespace upgradectl {

class ScanFeed {
public:
    // Starts reading; `wake` is called on the reading thread after each line.
    explicit ScanFeed(void (*wake)());
    // The lines read since the last call, oldest first.
    std::vector<std::string> Take();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace upgradectl
