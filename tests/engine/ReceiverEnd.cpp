/*
 * Plays the receiver over the master descriptor: requests and reports are packed into payloads,
 * framed by BuildFrame and written out by Send, while answers come back through Receive as plain
 * bytes. FetchBlock joins the two directions, one request followed by a read of the block and its
 * CRC. The descriptor is not closed here, so it must stay open as long as this object is used.
 */
#include "ReceiverEnd.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

#include "engine/FrameCodec.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"

using namespace KelmorToolSet;

namespace enginetest {

ReceiverEnd::ReceiverEnd(int masterFd) : fd_(masterFd)
{
    // Our own end must not take part in software flow control either.
    termios settings{};
    if (tcgetattr(fd_, &settings) == 0) {
        settings.c_iflag &= ~(IXON | IXOFF | IXANY);
        tcsetattr(fd_, TCSANOW, &settings);
    }
}

void ReceiverEnd::Send(const ByteBuffer& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each pass goes on from where the last one
        // ended.
        const ssize_t sent = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw std::runtime_error("the receiver's end cannot write");
        done += static_cast<std::size_t>(sent);
    }
}

void ReceiverEnd::SendFrame(uint8_t type, const ByteBuffer& payload)
{
    Send(BuildFrame(type, payload));
}

void ReceiverEnd::RequestDownload()
{
    SendFrame(DownloadRequest, "boot");
}

void ReceiverEnd::RequestBlock(uint32_t offset, uint16_t length)
{
    ByteBuffer payload;
    // High byte first: a length of 1000 (0x03E8) goes out as 0x03, 0xE8, followed by the offset.
    payload.push_back(static_cast<char>(length >> 8));
    payload.push_back(static_cast<char>(length & 0xFF));
    AppendBigEndian32(payload, offset);
    SendFrame(DataRequest, payload);
}

void ReceiverEnd::ReportProgress(uint8_t percent)
{
    // The percentage is the fourth payload byte, after three zeros.
    ByteBuffer payload(3, '\0');
    payload.push_back(static_cast<char>(percent));
    SendFrame(WriteProgress, payload);
}

void ReceiverEnd::SendStatus(const std::string& text)
{
    SendFrame(StatusText, text);
}

ByteBuffer ReceiverEnd::Receive(std::size_t count, std::chrono::steady_clock::duration timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ByteBuffer received;
    char chunk[4096];
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd watch{fd_, POLLIN, 0};
        // The cast above drops the fraction, so one is added: with 5.9 ms left, poll gets 6 and
        // does not time out before the deadline.
        const int ready = poll(&watch, 1, static_cast<int>(left.count()) + 1);
        if (ready <= 0)
            continue;
        // Never reads past the requested count, so bytes of a following answer stay queued for the
        // next Receive.
        const std::size_t want = std::min(sizeof chunk, count - received.size());
        const ssize_t got = ::read(fd_, chunk, want);
        if (got > 0)
            received.append(chunk, static_cast<std::size_t>(got));
    }
    return received;
}

ByteBuffer ReceiverEnd::FetchBlock(uint32_t offset, uint16_t length)
{
    RequestBlock(offset, length);
    return Receive(std::size_t{length} + 4);
}

ByteBuffer CrcBytes(const ByteBuffer& block)
{
    ByteBuffer crc;
    AppendBigEndian32(crc, Crc32(block.data(), block.size()));
    return crc;
}

}  // namespace enginetest
