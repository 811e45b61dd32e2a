/*
 * Caches the outcome of one hashing together with the file's identity and the time. Both questions
 * return the cached problem while the identity still matches, and hash again otherwise; arming
 * also requires the hash to be younger than kFreshFor.
 */
#include "FileGuard.h"

#include <filesystem>

#include "records/Sha256.h"

namespace KelmorToolSet {

namespace {

std::string FileNameOf(const std::string& path)
{
    // A path ending in a slash has no file name, so the whole path is shown.
    const std::string name = std::filesystem::u8path(path).filename().u8string();
    return name.empty() ? path : name;
}

}  // namespace

std::string FileHashProblem(const std::string& path, const std::string& expectedSha256)
{
    const std::string actual = Sha256::FileHex(path);
    if (actual.empty())
        return FileNameOf(path) + " cannot be read, the job expects SHA-256 " + expectedSha256;
    // Compared as text, so an expected hash in upper case never matches.
    if (actual != expectedSha256)
        return FileNameOf(path) + " has SHA-256 " + actual + ", the job expects " + expectedSha256;
    return std::string();
}

FileGuard::FileGuard(std::string path, std::string expectedSha256)
    : path_(std::move(path)), expected_(std::move(expectedSha256))
{
}

std::string FileGuard::Hash(Clock::time_point now)
{
    // The identity is taken first: a change while hashing shows at the next glance.
    hashedIdentity_ = IdentityOf(path_);
    problem_ = FileHashProblem(path_, expected_);
    hashedAt_ = now;
    hashed_ = true;
    return problem_;
}

std::string FileGuard::ProblemBeforeArming(Clock::time_point now)
{
    // At exactly one second the hash is already too old.
    if (hashed_ && now - hashedAt_ < kFreshFor && IdentityOf(path_) == hashedIdentity_)
        return problem_;
    return Hash(now);
}

std::string FileGuard::ProblemAtGlance(Clock::time_point now)
{
    if (hashed_ && IdentityOf(path_) == hashedIdentity_)
        return problem_;
    return Hash(now);
}

}  // namespace KelmorToolSet
