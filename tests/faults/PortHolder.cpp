/*
 * Forks a child that opens and locks a device, then drives it over a socket pair. The child sends
 * one byte once it holds the lock, and the constructor waits for that byte, so a constructed
 * object means the port is taken. After that each request is one command byte, answered by a
 * length byte and its data, except for quit, which gets no reply. The child serves until it is
 * told to quit or its channel ends.
 */
#include "PortHolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace faulttest {

namespace {

constexpr char kHolding = 'H';
constexpr char kReadWaiting = 'r';
constexpr char kCompareSettings = 's';
constexpr char kQuit = 'q';

// A peer that is gone gives an error here, not SIGPIPE.
bool WriteAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t done = send(fd, bytes, count, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

// A reply is one length byte and up to 255 bytes.
bool Reply(int fd, const char* bytes, std::size_t count)
{
    // Lengths above 127 may turn negative as a char, so both ends read the byte back as unsigned:
    // 200 may be stored as -56 and becomes 200 again.
    const char length = static_cast<char>(count > 255 ? 255 : count);
    return WriteAll(fd, &length, 1) && WriteAll(fd, bytes, static_cast<unsigned char>(length));
}

std::size_t ReadPort(int port, char* buffer, std::size_t size)
{
    std::size_t total = 0;
    // Up to a second for the first byte, then 50 ms for each further one; a quiet port yields 0
    // bytes, not an error.
    int waitMs = 1000;
    while (total < size) {
        pollfd watch{port, POLLIN, 0};
        if (poll(&watch, 1, waitMs) <= 0)
            break;
        const ssize_t got = read(port, buffer + total, size - total);
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
        waitMs = 50;  // the rest of what is waiting comes at once
    }
    return total;
}

// The child: only calls that are safe after fork() in a threaded process.
[[noreturn]] void HoldPort(const char* device, int channel)
{
    // Nothing of the test's stays open here: no pseudo-terminal end, no port of a line.
    if (channel > 3)
        close_range(3, static_cast<unsigned>(channel) - 1, 0);
    // Together with the range below it, this leaves only standard input, output, error and the
    // channel open.
    close_range(static_cast<unsigned>(channel) + 1, ~0u, 0);
    const int port = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    // LOCK_NB makes a lock held elsewhere fail at once; the exit closes the channel, which the
    // waiting constructor sees as a failed start.
    if (port < 0 || flock(port, LOCK_EX | LOCK_NB) != 0)
        _exit(1);
    termios found{};
    // The baseline is taken before the holding byte goes out, so any change made after the
    // constructor returns shows up in the comparison.
    tcgetattr(port, &found);
    if (!WriteAll(channel, &kHolding, 1))
        _exit(1);
    char command = 0;
    while (read(channel, &command, 1) == 1) {
        if (command == kReadWaiting) {
            char buffer[255];
            Reply(channel, buffer, ReadPort(port, buffer, sizeof buffer));
        } else if (command == kCompareSettings) {
            termios now{};
            const bool same = tcgetattr(port, &now) == 0 && std::memcmp(&now, &found, sizeof now) == 0;
            Reply(channel, same ? "1" : "0", 1);
        } else if (command == kQuit) {
            break;
        }
    }
    close(port);
    _exit(0);
}

bool ReadExactly(int fd, char* buffer, std::size_t count)
{
    std::size_t total = 0;
    while (total < count) {
        pollfd watch{fd, POLLIN, 0};
        // The 20 seconds start afresh for each piece, so they limit silence, not the whole read.
        if (poll(&watch, 1, 20000) <= 0)
            return false;
        const ssize_t got = read(fd, buffer + total, count - total);
        if (got <= 0)
            return false;
        total += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

PortHolder::PortHolder(const std::string& device)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("cannot make a channel to the port holder");
    child_ = fork();
    if (child_ < 0)
        throw std::runtime_error("cannot start the port holder");
    if (child_ == 0) {
        close(ends[0]);
        HoldPort(device.c_str(), ends[1]);
    }
    // With this copy closed, a child that dies gives end of file at once instead of a 20-second
    // wait.
    close(ends[1]);
    channel_ = ends[0];
    char holding = 0;
    if (!ReadExactly(channel_, &holding, 1) || holding != kHolding) {
        // The destructor does not run when a constructor throws, so the child is reaped here.
        Release();
        throw std::runtime_error("the port holder could not open and lock " + device);
    }
}

PortHolder::~PortHolder()
{
    Release();
}

std::string PortHolder::Ask(char command)
{
    char length = 0;
    if (!WriteAll(channel_, &command, 1) || !ReadExactly(channel_, &length, 1))
        throw std::runtime_error("the port holder does not answer");
    std::string reply(static_cast<unsigned char>(length), '\0');
    if (!reply.empty() && !ReadExactly(channel_, &reply[0], reply.size()))
        throw std::runtime_error("the port holder's answer was cut short");
    return reply;
}

std::string PortHolder::ReadWaiting()
{
    return Ask(kReadWaiting);
}

bool PortHolder::SettingsUntouched()
{
    return Ask(kCompareSettings) == "1";
}

void PortHolder::Release()
{
    if (child_ <= 0)
        return;
    // The result is ignored because the child may already be gone; closing the channel ends its
    // loop as well.
    WriteAll(channel_, &kQuit, 1);
    close(channel_);
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    // Makes a second call, such as the destructor's, do nothing.
    child_ = -1;
}

}  // namespace faulttest
