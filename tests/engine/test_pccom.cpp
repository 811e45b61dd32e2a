// The serial port over a real pseudo-terminal: opening and its failures, exclusive use,
// raw bytes both ways, the bounded reads, and a dead peer.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "ReceiverEnd.h"
#include "engine/PCCOM.h"
#include "support/PtyPair.h"

using namespace KelmorToolSet;
using enginetest::ReceiverEnd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kBaud = 115200;

// The descriptors of this process that lead to `path`.
std::set<int> DescriptorsOf(const std::string& path)
{
    std::set<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return found;
    while (dirent* entry = readdir(dir)) {
        char target[512];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
        if (size > 0 && std::string(target, static_cast<std::size_t>(size)) == path)
            found.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
    return found;
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string AllByteValues()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

}  // namespace

TEST(PCCOM, OpenFailureHoldsNothingAndKeepsTheReason)
{
    char regular[] = "/tmp/upgradetool-not-a-port-XXXXXX";
    const int file = mkstemp(regular);
    ASSERT_GE(file, 0);
    close(file);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"/dev/upgradetool-no-such-port", ENOENT},
        {regular, ENOTTY},
    };
    for (const auto& c : cases) {
        PCCOM port(kBaud, c.path);
        EXPECT_FALSE(port.Open()) << c.path;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.OpenError(), c.error) << c.path;
        EXPECT_EQ(port.Write("x", 1), 0);
        port.Close();
    }
    unlink(regular);
}

TEST(PCCOM, SecondPortOnTheSameDeviceCannotOpenUntilTheFirstCloses)
{
    testsupport::PtyPair pair;
    PCCOM first(kBaud, pair.path());
    PCCOM second(kBaud, pair.path());
    ASSERT_TRUE(first.Open());
    EXPECT_EQ(first.OpenError(), 0);
    // Also when running as root, which the terminal's own exclusive flag does not stop.
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(second.OpenError(), EWOULDBLOCK);
    first.Close();
    first.Close();
    EXPECT_TRUE(second.Open());
}

TEST(PCCOM, LineIsRawAndCarriesEveryByteUnchanged)
{
    testsupport::PtyPair pair;
    // Opened before the port takes the device for itself; shares the terminal's settings.
    const int probe = open(pair.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    PCCOM port(kBaud, pair.path());
    ASSERT_TRUE(port.Open());

    termios settings{};
    ASSERT_EQ(tcgetattr(probe, &settings), 0);
    close(probe);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CLOCAL | CREAD), tcflag_t{CS8 | CLOCAL | CREAD});
    EXPECT_EQ(cfgetospeed(&settings), speed_t{B115200});

    ReceiverEnd receiver(pair.master());
    const std::string bytes = AllByteValues() + "\r\n\x11\x13\x03\x04\x1a";
    receiver.Send(bytes);
    std::string arrived(bytes.size(), '\0');
    EXPECT_EQ(port.Read(&arrived[0], arrived.size()), bytes.size());
    EXPECT_EQ(arrived, bytes);

    EXPECT_EQ(port.Write(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(receiver.Receive(bytes.size()), bytes);
}

TEST(PCCOM, ReadReturnsWhatCameWithinItsWaitAndNothingAfterIt)
{
    testsupport::PtyPair pair;
    PCCOM port(kBaud, pair.path());
    ASSERT_TRUE(port.Open());
    ReceiverEnd receiver(pair.master());

    receiver.Send("abcd");
    char buffer[10] = {};
    EXPECT_EQ(port.Read(buffer, 10), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");

    // Nothing more comes: three waits of about 100 ms each.
    const auto begin = Clock::now();
    EXPECT_EQ(port.Read(buffer, 1), 0u);
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(250));
    EXPECT_FALSE(port.IsSilent());
}

// The port takes a burst in one read and hands it out as asked, a byte at a time or in one
// piece; a read larger than it holds goes straight to the caller; what it held when it
// closed is not handed out after it opens again. (Bursts stay within what a pty holds
// unread, so the receiver's end never waits for the port.)
TEST(PCCOM, BurstReadAtOnceComesOutInOrderHoweverItIsAskedForAndNotAfterAReopen)
{
    testsupport::PtyPair pair;
    PCCOM port(kBaud, pair.path());
    ASSERT_TRUE(port.Open());
    ReceiverEnd receiver(pair.master());
    const auto letters = [](std::size_t count, int from) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += static_cast<char>('a' + (from + i) % 26);
        return text;
    };

    const std::string burst = letters(2000, 0);
    receiver.Send(burst);
    std::string arrived(burst.size(), '\0');
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(port.Read(&arrived[i], 1), 1u) << i;
    EXPECT_EQ(port.Read(&arrived[100], arrived.size() - 100), arrived.size() - 100);
    EXPECT_EQ(arrived, burst);

    const std::string large = letters(3000, 7);
    receiver.Send(large);
    std::string whole(5000, '\0');
    EXPECT_EQ(port.Read(&whole[0], whole.size()), large.size());
    EXPECT_EQ(whole.substr(0, large.size()), large);

    receiver.Send("stale");
    char byte = 0;
    ASSERT_EQ(port.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 's');
    ASSERT_TRUE(port.Open());  // "tale" was held: opening drops it, as it drops what waits
    receiver.Send("fresh");
    char fresh[5] = {};
    EXPECT_EQ(port.Read(fresh, 5), 5u);
    EXPECT_EQ(std::string(fresh, 5), "fresh");
}

TEST(PCCOM, SameBaudRateLeavesThePortAndWaitingBytesAlone)
{
    testsupport::PtyPair pair;
    PCCOM port(kBaud, pair.path());
    ASSERT_TRUE(port.Open());
    ReceiverEnd receiver(pair.master());
    receiver.Send("kept");
    // Let the bytes reach the port's queue, where a purge would drop them.
    char buffer[4] = {};
    ASSERT_EQ(port.Read(buffer, 1), 1u);
    EXPECT_TRUE(port.SetBaudRate(kBaud));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Read(buffer + 1, 3), 3u);
    EXPECT_EQ(std::string(buffer, 4), "kept");
}

TEST(PCCOM, DeadPeerCostsTimeNotCpu)
{
    testsupport::PtyPair pair;
    PCCOM port(kBaud, pair.path());
    ASSERT_TRUE(port.Open());
    pair.CloseMaster();

    const auto begin = Clock::now();
    const double cpuBefore = ThreadCpuSeconds();
    char byte = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port.Read(&byte, 1), 0u);
    // Three reads of three attempts: a spinning port would burn most of that on the CPU.
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(800));
    EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.3);

    // A write to the dead port gives up at once instead of waiting out its time-out.
    const auto writeBegin = Clock::now();
    EXPECT_EQ(port.Write("lost", 4), 0);
    EXPECT_LT(Clock::now() - writeBegin, std::chrono::seconds(4));
}

TEST(PCCOM, StatusTellsAQuietLineFromAGoneOne)
{
    testsupport::PtyPair pair;
    PCCOM port(kBaud, pair.path());
    ASSERT_TRUE(port.Open());
    ReceiverEnd receiver(pair.master());
    char bytes[4] = {};

    receiver.Send("ab");
    EXPECT_EQ(port.Read(bytes, 2), 2u);
    EXPECT_EQ(port.LastStatus().condition, PortCondition::Fine);
    EXPECT_EQ(port.Read(bytes, 1), 0u);
    EXPECT_EQ(port.LastStatus().condition, PortCondition::TimedOut);
    EXPECT_EQ(port.Write("ab", 2), 0);
    EXPECT_EQ(port.LastStatus().condition, PortCondition::Fine);

    pair.CloseMaster();
    EXPECT_EQ(port.Read(bytes, 1), 0u);
    EXPECT_EQ(port.LastStatus().condition, PortCondition::Lost);
    EXPECT_EQ(port.Write("ab", 2), 0);
    EXPECT_EQ(port.LastStatus().condition, PortCondition::Lost);

    // A closed port refuses without pretending the device went away.
    port.Close();
    EXPECT_EQ(port.Write("ab", 2), 0);
    EXPECT_EQ(port.LastStatus().condition, PortCondition::Failed);
}

TEST(PCCOM, PortIsNotInheritedByChildren)
{
    testsupport::PtyPair pair;
    const std::set<int> before = DescriptorsOf(pair.path());
    PCCOM port(kBaud, pair.path());
    ASSERT_TRUE(port.Open());
    int portDescriptors = 0;
    for (int fd : DescriptorsOf(pair.path())) {
        if (before.count(fd) != 0)
            continue;
        ++portDescriptors;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(portDescriptors, 1);
    port.Close();
    EXPECT_EQ(DescriptorsOf(pair.path()), before);
}
