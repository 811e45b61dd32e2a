// The service manager's notification socket: one datagram per message to the AF_UNIX address
// in NOTIFY_SOCKET (a leading '@' names an abstract address), as systemd documents it.
#include "../ServiceNotify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace upgradectl {

namespace {

// Status lines are the station's words, one line each.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void Send(const std::string& message)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || (path[0] != '/' && path[0] != '@'))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    // The manager never blocks us: a datagram it cannot take is dropped, like any status.
    sendto(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
           size);
    close(fd);
}

}  // namespace

bool ServiceManagerListens()
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    return path && (path[0] == '/' || path[0] == '@');
}

void NotifyReady(const std::string& status)
{
    Send("READY=1\nSTATUS=" + OneLine(status));
}

void NotifyStatus(const std::string& status)
{
    Send("STATUS=" + OneLine(status));
}

void NotifyStopping()
{
    Send("STOPPING=1");
}

}  // namespace upgradectl
