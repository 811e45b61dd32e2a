// The network port against a real ser2net bridging to a pseudo-terminal, the test playing
// the receiver on the terminal's far end: the far port set up as asked, every byte both
// ways, the reasons an open fails, a second client turned away, and a server that dies.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <termios.h>
#include <time.h>

#include "FloodServer.h"
#include "ReceiverEnd.h"
#include "ScriptedServer.h"
#include "Ser2net.h"
#include "engine/NetworkPort.h"
#include "engine/TelnetCodec.h"
#include "support/PtyPair.h"

using namespace KelmorToolSet;
using namespace nettest;
using enginetest::ReceiverEnd;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kBaud = 115200;
constexpr auto kDeadline = 20s;
const char kTurnedAway[] = "the device server closed the connection: ";

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Every byte value, long runs of 0xFF (doubled on the wire, so they straddle reads) and a
// patterned stretch longer than any one read.
std::string HardBytes()
{
    std::string bytes;
    for (int round = 0; round < 2; ++round)
        for (int value = 0; value < 256; ++value)
            bytes.push_back(static_cast<char>(value));
    bytes += std::string(5001, '\xff');
    for (std::size_t i = 0; i < 60000; ++i)
        bytes.push_back(static_cast<char>(i % 3 == 0 ? 0xFF : (i * 7) & 0xFF));
    return bytes;
}

// Reads `count` bytes through the port in reads of changing sizes; fewer at the deadline.
std::string ReadThroughPort(NetworkPort& port, std::size_t count)
{
    const std::size_t sizes[] = {1, 3, 255, 4096, 7};
    std::string got;
    const auto deadline = Clock::now() + kDeadline;
    for (std::size_t i = 0; got.size() < count && Clock::now() < deadline; ++i) {
        char buffer[4096];
        const std::size_t want = std::min(sizes[i % 5], count - got.size());
        got.append(buffer, port.Read(buffer, want));
    }
    return got;
}

// Opens the port, trying again while the server still holds on to an earlier client.
bool OpenWithin(NetworkPort& port, Clock::duration patience)
{
    const auto deadline = Clock::now() + patience;
    while (!port.Open()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

void ExpectBytesCross(NetworkPort& port, ReceiverEnd& receiver, const std::string& bytes)
{
    port.Write(bytes.data(), bytes.size());
    EXPECT_TRUE(port.LastStatus().IsFine());
    EXPECT_EQ(receiver.Receive(bytes.size()), bytes) << "PC to receiver";
    receiver.Send(bytes);
    EXPECT_EQ(ReadThroughPort(port, bytes.size()), bytes) << "receiver to PC";
}

}  // namespace

TEST(NetworkPort, SetsTheFarPortAndCarriesEveryByteBothWays)
{
    for (Accepter accepter : {Accepter::Rfc2217, Accepter::Raw}) {
        const bool telnet = accepter == Accepter::Rfc2217;
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        testsupport::PtyPair pair;
        // ser2net opens the device at 9600 7-E-2; only our request can make it 115200 8-N-1.
        Ser2net server({{pair.path(), accepter, telnet ? "9600e72" : "115200n81"}});
        ReceiverEnd receiver(pair.master());
        // Sent before anyone connected: the open has the server purge it, as a local port's
        // open discards it. (A raw server has no purge.)
        if (telnet)
            receiver.Send("stale \xff bytes");
        NetworkPort port(kBaud, server.PortName(0));
        ASSERT_TRUE(port.Open()) << port.OpenStatus().detail;
        EXPECT_EQ(port.OpenError(), 0);
        EXPECT_TRUE(port.OpenStatus().detail.empty());

        termios settings{};
        ASSERT_EQ(tcgetattr(pair.master(), &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), speed_t{B115200});
        EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});

        ExpectBytesCross(port, receiver, HardBytes());
        port.Close();
        port.Close();
    }
}

TEST(NetworkPort, OpenFailuresSayWhy)
{
    const uint16_t nobody = FreeTcpPorts(1)[0];
    ScriptedServer silent("");
    // A server that grants everything but applies 9600 baud.
    ScriptedServer refusing(TelnetCodec::Command(Telnet::kDo, Telnet::kBinary) +
                            TelnetCodec::Command(Telnet::kWill, Telnet::kBinary) +
                            TelnetCodec::Command(Telnet::kDo, Telnet::kComPortOption) +
                            TelnetCodec::Subnegotiation(Telnet::kComPortOption, std::string("\x65\x00\x00\x25\x80", 5)) +
                            TelnetCodec::Subnegotiation(Telnet::kComPortOption, "\x66\x08") +
                            TelnetCodec::Subnegotiation(Telnet::kComPortOption, "\x67\x01") +
                            TelnetCodec::Subnegotiation(Telnet::kComPortOption, "\x68\x01"));
    // A server that turns the client away with words of its own, control bytes and all.
    const std::string longWords = "No free port. Try later: " + std::string(200, 'x');
    ScriptedServer closing("\aNo free port.\r\n\tTry later: " + std::string(200, 'x'), ScriptedServer::Then::Close);
    const auto at = [](uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
    const struct {
        std::string name;
        int error;
        std::string detail;
    } cases[] = {
        {"rfc2217://" + at(nobody), ECONNREFUSED, "no server at " + at(nobody)},
        {"socket://" + at(nobody), ECONNREFUSED, "no server at " + at(nobody)},
        {"rfc2217://no-such-host.invalid:4001", ENXIO, "cannot resolve no-such-host.invalid"},
        {"rfc2217://127.0.0.1", EINVAL, "a network port is named rfc2217://HOST:PORT or socket://HOST:PORT"},
        {"rfc2217://" + at(silent.Port()), ETIMEDOUT, "no answer from " + at(silent.Port()) + " within 5 s"},
        {"rfc2217://" + at(refusing.Port()), ENOTSUP, "the server refused 115200 8-N-1"},
        {"socket://" + at(closing.Port()), ECONNRESET, kTurnedAway + longWords.substr(0, 77) + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkPort port(kBaud, c.name);
        EXPECT_FALSE(port.Open());
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.OpenError(), c.error);
        EXPECT_EQ(port.OpenStatus().condition, PortCondition::Failed);
        EXPECT_EQ(port.OpenStatus().detail, c.detail);
        EXPECT_EQ(port.Write("x", 1), 0);
    }
}

TEST(NetworkPort, SecondClientIsTurnedAwayAsBusyWhileTheFirstHoldsThePort)
{
    for (Accepter accepter : {Accepter::Rfc2217, Accepter::Raw}) {
        SCOPED_TRACE(accepter == Accepter::Rfc2217 ? "rfc2217" : "socket");
        testsupport::PtyPair pair;
        Ser2net server({{pair.path(), accepter}});
        ReceiverEnd receiver(pair.master());
        NetworkPort first(kBaud, server.PortName(0));
        NetworkPort second(kBaud, server.PortName(0));
        ASSERT_TRUE(first.Open()) << first.OpenStatus().detail;

        EXPECT_FALSE(second.Open());
        EXPECT_EQ(second.OpenError(), ECONNRESET);
        EXPECT_EQ(second.OpenStatus().detail, std::string(kTurnedAway) + "Port already in use");
        // The first client did not notice.
        ExpectBytesCross(first, receiver, "still ours \xff\x02\x03");
        EXPECT_TRUE(first.LastStatus().IsFine());

        first.Close();
        ASSERT_TRUE(OpenWithin(second, kDeadline)) << second.OpenStatus().detail;
        ExpectBytesCross(second, receiver, "now the second's \xff");
    }
}

TEST(NetworkPort, ServerThatCannotOpenItsDeviceIsQuotedNotCalledBusy)
{
    for (Accepter accepter : {Accepter::Rfc2217, Accepter::Raw}) {
        SCOPED_TRACE(accepter == Accepter::Rfc2217 ? "rfc2217" : "socket");
        Ser2net server({{"/dev/upgradetool-no-such-device", accepter}});
        NetworkPort port(kBaud, server.PortName(0));
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.OpenError(), ECONNRESET);
        // The server's own words, one line.
        const std::string detail = port.OpenStatus().detail;
        EXPECT_EQ(detail.rfind(std::string(kTurnedAway) + "Device open failure", 0), 0u) << detail;
        EXPECT_EQ(detail.find_first_of("\r\n"), std::string::npos) << detail;
        EXPECT_EQ(detail.find("busy"), std::string::npos) << detail;
    }
}

TEST(NetworkPort, DroppedConnectionReadsLostWithoutSpinningAndTheNextOpenReconnects)
{
    testsupport::PtyPair pair;
    Ser2net server({{pair.path(), Accepter::Rfc2217}});
    ReceiverEnd receiver(pair.master());
    NetworkPort port(kBaud, server.PortName(0));
    ASSERT_TRUE(port.Open()) << port.OpenStatus().detail;
    ExpectBytesCross(port, receiver, "before");

    server.Kill();
    const auto killed = Clock::now();
    char byte = 0;
    while (!port.LastStatus().IsLost() && Clock::now() - killed < kDeadline)
        port.Read(&byte, 1);
    ASSERT_TRUE(port.LastStatus().IsLost());
    RecordProperty("lost_after_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()));

    // Reads on the dead connection still take their period and hardly any CPU; writes go
    // nowhere without a signal; the port stays lost.
    const double cpuBefore = ThreadCpuSeconds();
    const auto begin = Clock::now();
    constexpr int kReads = 4;
    for (int i = 0; i < kReads; ++i)
        EXPECT_EQ(port.Read(&byte, 1), 0u);
    const std::chrono::duration<double> took = Clock::now() - begin;
    EXPECT_GE(took.count(), kReads * 0.25);
    EXPECT_LT(ThreadCpuSeconds() - cpuBefore, took.count() * 0.2);
    EXPECT_EQ(port.Write("gone", 4), 0);
    EXPECT_TRUE(port.LastStatus().IsLost());

    server.Restart();
    ASSERT_TRUE(OpenWithin(port, kDeadline)) << port.OpenStatus().detail;
    EXPECT_TRUE(port.LastStatus().IsFine());
    ExpectBytesCross(port, receiver, "after \xff\xff");
}

// A device server gone hostile floods the port with data, or with Telnet requests that each
// want an answer while it reads none of them. The port takes no more than a few times what
// 115200 baud carries, so the flood costs the reading thread little, and no read waits on the
// server taking its answers.
TEST(NetworkPort, AFloodIsTakenNoFasterThanALineCarriesAndNoReadWaitsOnTheServer)
{
    constexpr double kLineBytesPerSecond = 11520.0;
    const struct {
        const char* what;
        FloodServer::Flood flood;
        bool telnet;
    } cases[] = {
        {"data", FloodServer::Flood::Data, true},
        {"commands", FloodServer::Flood::Commands, true},
        {"raw data from the first moment", FloodServer::Flood::Data, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FloodServer server(c.flood, c.telnet);
        NetworkPort port(kBaud, server.PortName());
        ASSERT_TRUE(port.Open()) << port.OpenStatus().detail;

        const double cpuBefore = ThreadCpuSeconds();
        const auto begin = Clock::now();
        std::size_t taken = 0;
        std::chrono::milliseconds longestRead{0};
        char buffer[4096];
        while (Clock::now() - begin < 3s) {
            const auto readBegins = Clock::now();
            taken += port.Read(buffer, sizeof buffer);
            longestRead = std::max(longestRead,
                                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - readBegins));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        const double cpu = ThreadCpuSeconds() - cpuBefore;
        RecordProperty("bytes_per_second", std::to_string(static_cast<long long>(taken / seconds)));
        RecordProperty("flood_bytes", std::to_string(server.Sent()));
        RecordProperty("cpu_share_percent", std::to_string(static_cast<int>(100 * cpu / seconds)));

        // Generous bounds: the allowance is four times the line and a burst; an unbounded
        // port takes the flood at loopback speed and a whole core.
        EXPECT_LT(static_cast<double>(taken), 8 * kLineBytesPerSecond * seconds + 65536) << server.Sent() << " sent";
        EXPECT_LT(cpu, seconds * 0.25);
        // Three periods of about 100 ms; a port that waits on its answers takes 5 s.
        EXPECT_LT(longestRead.count(), 3000);
        EXPECT_FALSE(port.LastStatus().IsLost());
        EXPECT_GT(server.Sent(), 0u);
    }
}
