#pragma once
// A minimal PC side for the simulated receiver's tests: answers DownloadRequest with the
// image's header frame and each DataRequest with the block and its CRC, and records what
// the receiver sent. Faults are injected by editing the bytes about to go out.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/FrameCodec.h"
#include "upgradefile/ByteBuffer.h"

namespace simtest {

class PcResponder {
public:
    using Bytes = KelmorToolSet::ByteBuffer;

    // `fd` stays the caller's; `image` is a whole .rs232 file image.
    PcResponder(int fd, Bytes image);

    // Edit (or empty, to stay silent) the header frame answering DownloadRequest `number` (from 1).
    std::function<void(Bytes& frame, int number)> alterHeader;
    // Edit (or empty) the answer to DataRequest `number` (from 1): block bytes, then CRC.
    std::function<void(Bytes& answer, int number)> alterBlock;
    // Serve() returns, unanswered, on the first frame for which this is true.
    std::function<bool(const KelmorToolSet::FrameMessage& frame)> stopAt;

    // Answers until the receiver sends its result text (true) or until stopAt, a closed line
    // or `limit` (false).
    bool Serve(std::chrono::seconds limit = std::chrono::seconds(20));

    struct Request {
        uint32_t offset;
        uint32_t length;
    };
    int downloadRequests = 0;
    std::vector<Request> dataRequests;
    std::vector<uint32_t> progress;
    std::string status;  // payload of the last StatusText
    std::string text;    // everything sent outside frames

private:
    enum class Step { More, Continue, Result, Stop };
    Step TakeOne();
    void Answer(const KelmorToolSet::FrameMessage& frame);
    void Send(const Bytes& bytes);

    int fd_;
    Bytes image_;
    Bytes input_;
};

}  // namespace simtest
