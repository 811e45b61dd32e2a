/*
 * Plays the PC end of the line over a file descriptor. Serve() collects what arrives in input_,
 * and TakeOne() takes one item at a time off its front: a plain text byte or a whole frame. Valid
 * frames go through stopAt and then Answer(), which records them and sends replies cut from the
 * image. Since input_ and the records outlive a call, Serve() can be called again for the next
 * upgrade on the same line.
 */
#include "PcResponder.h"

#include <poll.h>
#include <unistd.h>

#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"

namespace simtest {

using namespace KelmorToolSet;

namespace {

const unsigned char* At(const ByteBuffer& bytes, std::size_t offset)
{
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

}  // namespace

PcResponder::PcResponder(int fd, Bytes image) : fd_(fd), image_(std::move(image)) {}

bool PcResponder::Serve(std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // What is already buffered is used up before waiting, since bytes left behind by an
        // earlier Serve() would not wake poll().
        for (Step step = TakeOne(); step != Step::More; step = TakeOne()) {
            if (step == Step::Result)
                return true;
            if (step == Step::Stop)
                return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd_, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(fd_, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        input_.append(chunk, static_cast<std::size_t>(got));
    }
}

PcResponder::Step PcResponder::TakeOne()
{
    if (input_.empty())
        return Step::More;
    if (input_[0] != static_cast<char>(kFrameStart)) {
        text += input_[0];
        input_.erase(0, 1);
        return Step::Continue;
    }
    if (input_.size() < 2 || input_.size() < *At(input_, 1) + 3u)
        return Step::More;
    const std::size_t size = *At(input_, 1) + 3u;
    FrameMessage frame;
    const bool valid = ParseFrame(At(input_, 0), size, frame);
    // The bytes are dropped before the validity check, so a frame that fails to parse is skipped
    // whole and cannot be parsed again.
    input_.erase(0, size);
    if (!valid)
        return Step::Continue;
    if (stopAt && stopAt(frame))
        return Step::Stop;
    Answer(frame);
    return frame.Type == StatusText ? Step::Result : Step::Continue;
}

void PcResponder::Answer(const FrameMessage& frame)
{
    if (frame.Type == DownloadRequest) {
        Bytes header = BuildFrame(HeaderForced, image_.substr(0, 78));
        ++downloadRequests;
        if (alterHeader)
            alterHeader(header, downloadRequests);
        Send(header);
    } else if (frame.Type == DataRequest && frame.Payload.size() == 6) {
        // The payload carries the length first, in two bytes, then the offset in four.
        const Request request{LoadBigEndian32(At(frame.Payload, 2)), LoadBigEndian16(At(frame.Payload, 0))};
        dataRequests.push_back(request);
        // Payload data starts after the 78 header bytes and 4 more, so offset 512 reads from image
        // byte 594.
        Bytes answer = image_.substr(82 + request.offset, request.length);
        AppendBigEndian32(answer, Crc32(answer.data(), answer.size()));
        if (alterBlock)
            alterBlock(answer, static_cast<int>(dataRequests.size()));
        Send(answer);
    } else if (frame.Type == WriteProgress && frame.Payload.size() == 4) {
        progress.push_back(LoadBigEndian32(At(frame.Payload, 0)));
    } else if (frame.Type == StatusText) {
        status = frame.Payload;
    }
}

void PcResponder::Send(const Bytes& bytes)
{
    // A write may take only part of the bytes. An answer emptied by a fault hook writes nothing.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace simtest
