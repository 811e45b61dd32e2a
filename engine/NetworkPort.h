#pragma once
// A serial port on another machine, reached over TCP through a device server or ser2net:
// "rfc2217://HOST:PORT" (Telnet with the COM-PORT-OPTION: the far port is set to the line's
// rate and 8-N-1, and the server's answer checked) or "socket://HOST:PORT" (raw bytes; the
// server's own settings apply). Reads and writes keep the local port's timing, so the
// protocol cannot tell the two apart. The server is not trusted: the port takes no more from
// it than a few times what the line's rate carries (NetworkPortAllowance), and a read never
// waits on the server taking our answers to its Telnet requests. Made fresh for each start
// of a line's thread, then owned and used by that thread alone; destroying it closes the
// connection.
#include <array>
#include <string>

#include "engine/Comm.h"
#include "engine/ReadTiming.h"
#include "engine/ComPortNegotiation.h"
#include "engine/NetworkPortAllowance.h"
#include "engine/NetworkPortName.h"
#include "engine/TcpConnection.h"
#include "engine/TelnetCodec.h"

namespace KelmorToolSet {

class NetworkPort : public Comm {
public:
    // Nothing is connected here.
    NetworkPort(int32_t baudRate, std::string portName);
    ~NetworkPort() override;
    NetworkPort(const NetworkPort&) = delete;
    NetworkPort& operator=(const NetworkPort&) = delete;

    // Connects and sets the far port up within 5 s. On failure OpenStatus().detail says why
    // ("the device server closed the connection: Port already in use" with the server's own
    // words, "no server at HOST:PORT", "the server refused 115200 8-N-1", …) and OpenError()
    // gives a matching error number (ECONNRESET, ECONNREFUSED, ETIMEDOUT, …).
    bool Open() override;
    // Blocks at most 10 ms per byte + 5 s.
    int Write(const void* bytes, std::size_t count) override;
    // Three waits of about 100 ms, as on a local port, whatever the server sends meanwhile; a
    // dropped connection still takes them.
    std::size_t Read(void* buffer, std::size_t count) override;
    bool IsSilent() const override;
    void ResetSilence() override;
    void Close() override;
    // Over rfc2217:// a new rate is asked of the server (its answer is not waited for); over
    // socket:// only the current rate is accepted.
    bool SetBaudRate(int32_t rate) override;
    int OpenError() const override { return openStatus_.error; }
    PortStatus OpenStatus() const override { return openStatus_; }
    // Lost from the moment the connection dropped until the next Open.
    PortStatus LastStatus() const override;

    bool IsOpen() const { return handle_ != TcpConnection::kNoHandle; }
    const std::string& PortName() const { return portName_; }

private:
    bool Fail(int error, std::string detail);
    bool FailClosed();
    bool Connect(const NetworkPortName& address, TcpConnection::Clock::time_point deadline);
    bool Negotiate(const NetworkPortName& address, TcpConnection::Clock::time_point deadline);
    bool CheckServed(TcpConnection::Clock::time_point until);
    std::size_t ReadOnce(unsigned char* bytes, std::size_t count);
    std::size_t TakePending(unsigned char* bytes, std::size_t count);
    TcpConnection::Transfer ReceiveSome(TcpConnection::Clock::time_point deadline);
    void Absorb(const unsigned char* bytes, std::size_t count);
    TcpConnection::Transfer SendRaw(const std::string& bytes, TcpConnection::Clock::time_point deadline);
    void Reply(const std::string& bytes, bool always = false);
    void SendReplies();
    void MarkLost(int error);

    int32_t baudRate_;
    std::string portName_;
    bool telnet_ = false;
    TcpConnection::Handle handle_ = TcpConnection::kNoHandle;
    TelnetCodec codec_;
    ComPortNegotiation negotiation_;
    std::string pending_;  // data received but not yet read
    std::size_t pendingStart_ = 0;
    std::string outgoing_;  // a write's bytes with 0xFF doubled, kept to save allocations
    // Answers to the server's Telnet requests that its connection has not taken yet; they go
    // before the next write's bytes.
    std::string replies_;
    NetworkPortAllowance allowance_;
    std::array<unsigned char, NetworkPortAllowance::kBurst> chunk_{};
    std::vector<TelnetCommand> commands_;
    SilenceCount silence_;
    bool lost_ = false;
    int lostError_ = 0;
    PortStatus openStatus_;
    PortStatus lastStatus_;
};

}  // namespace KelmorToolSet
