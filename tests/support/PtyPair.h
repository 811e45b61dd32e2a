#pragma once
// A real pseudo-terminal pair for serial tests: the engine opens `path` (the far end, as
// it would a serial device), and the test or the simulated receiver uses `master` raw.
#include <string>

namespace testsupport {

class PtyPair {
public:
    PtyPair();   // throws std::runtime_error when no pair can be made
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }
    const std::string& path() const { return path_; }
    // Closes the master side (as a pulled cable would look to the engine).
    void CloseMaster();

private:
    int master_ = -1;
    int holder_ = -1;  // keeps the far end alive while the engine closes and reopens it
    std::string path_;
};

}  // namespace testsupport
