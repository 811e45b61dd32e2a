#pragma once
// The receiver's side of a pseudo-terminal pair, played by the test: it sends what a
// receiver's loader sends and reads what the PC answers.
#include <chrono>
#include <cstdint>
#include <string>

#include "EventLog.h"
#include "upgradefile/ByteBuffer.h"

namespace enginetest {

class ReceiverEnd {
public:
    explicit ReceiverEnd(int masterFd);

    void Send(const KelmorToolSet::ByteBuffer& bytes);
    void SendFrame(uint8_t type, const KelmorToolSet::ByteBuffer& payload);
    void RequestDownload();
    void RequestBlock(uint32_t offset, uint16_t length);
    void ReportProgress(uint8_t percent);
    void SendStatus(const std::string& text);

    // Reads `count` bytes; fewer only when the deadline passes first.
    KelmorToolSet::ByteBuffer Receive(std::size_t count, std::chrono::steady_clock::duration timeout = kDeadline);
    // Requests a block and returns the answer: `length` bytes and their 4-byte CRC.
    KelmorToolSet::ByteBuffer FetchBlock(uint32_t offset, uint16_t length);

private:
    int fd_;
};

// The big-endian 4-byte CRC the PC appends to a block.
KelmorToolSet::ByteBuffer CrcBytes(const KelmorToolSet::ByteBuffer& block);

}  // namespace enginetest
