#pragma once
// Keeps a line from serving a file other than the one its job names: the file on disk is
// hashed and compared with the hash the job expects. The bytes a station sends were loaded
// once and checked then; a file changed on disk afterwards means someone replaced the
// firmware under a running line, and no new unit should be armed until it is put right.
#include <chrono>
#include <string>

#include "station/FileIdentity.h"

namespace KelmorToolSet {

// Empty when `path` hashes to `expectedSha256` (lower-case hex); otherwise why not, naming
// the file by its file name: "app.pck has SHA-256 <actual>, the job expects <expected>", or
// "app.pck cannot be read, the job expects SHA-256 <expected>".
std::string FileHashProblem(const std::string& path, const std::string& expectedSha256);

class FileGuard {
public:
    using Clock = std::chrono::steady_clock;
    // A hash this recent is trusted: lines armed together share one reading of the file.
    static constexpr std::chrono::seconds kFreshFor{1};

    FileGuard(std::string path, std::string expectedSha256);

    // Why no unit may be armed with the file now; empty when one may. Hashes the file unless
    // it was hashed within kFreshFor.
    std::string ProblemBeforeArming(Clock::time_point now);
    // The last known problem, re-hashing only when the file the path leads to is another, or
    // changed in any way, since it was last hashed (FileIdentity): cheap enough to ask every
    // tick. So a file put back right is found right at the next glance.
    std::string ProblemAtGlance(Clock::time_point now);

    const std::string& Path() const { return path_; }
    const std::string& ExpectedSha256() const { return expected_; }

private:
    std::string Hash(Clock::time_point now);

    std::string path_;
    std::string expected_;
    std::string problem_;
    FileIdentity hashedIdentity_;  // of the file as it was when last hashed
    Clock::time_point hashedAt_{};
    bool hashed_ = false;
};

}  // namespace KelmorToolSet
