// The guard of a job's file, on real files: a file swapped through a symbolic link for another
// of the same size and modification time, or written over in place with its modification time
// put back, is noticed at the next glance; once the right file is back, the guard says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "records/Sha256.h"
#include "station/FileGuard.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& bytes, fs::file_time_type modified)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::last_write_time(path, modified);
}

// The link at `link` points at `target` from now on, in one rename, as a deployment tool does it.
void PointLink(const fs::path& link, const fs::path& target)
{
    const fs::path fresh = link.string() + ".new";
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link);
}

TEST(FileGuard, AFileSwappedOrWrittenOverIsSeenAndAFilePutBackServesAgain)
{
    TempDir dir;
    const fs::path right = fs::path(dir.path()) / "app-0203.pck";
    const fs::path other = fs::path(dir.path()) / "app-0204.pck";
    const fs::path job = fs::path(dir.path()) / "line4.pck";
    const auto modified = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::string rightBytes(4096, 'r'), otherBytes(4096, 'o');
    Write(right, rightBytes, modified);
    Write(other, otherBytes, modified);
    PointLink(job, right);

    FileGuard guard(job.string(), Sha256::FileHex(right.string()));
    auto now = FileGuard::Clock::now();
    const auto later = [&now] { return now += std::chrono::seconds(5); };
    ASSERT_EQ(guard.ProblemBeforeArming(now), "");

    PointLink(job, other);
    EXPECT_NE(guard.ProblemAtGlance(later()).find("line4.pck has SHA-256 " + Sha256::FileHex(other.string())),
              std::string::npos)
        << "the same size and modification time, but another file";
    EXPECT_NE(guard.ProblemBeforeArming(later()), "");

    PointLink(job, right);
    EXPECT_EQ(guard.ProblemAtGlance(later()), "") << "the right file is back";
    EXPECT_EQ(guard.ProblemBeforeArming(later()), "");

    // Written over in place: the same file, size and modification time; only its change time says.
    Write(right, otherBytes, modified);
    EXPECT_NE(guard.ProblemAtGlance(later()), "");
    Write(right, rightBytes, modified);
    EXPECT_EQ(guard.ProblemAtGlance(later()), "");

    fs::remove(job);
    EXPECT_NE(guard.ProblemAtGlance(later()).find("line4.pck cannot be read"), std::string::npos);
}

}  // namespace
