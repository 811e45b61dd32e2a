#include "../SocketWait.h"

#include <poll.h>

namespace KelmorToolSet {

SocketReady WaitForSocket(int socket, bool forWrite, int timeoutMs)
{
    pollfd watch = {socket, static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), 0};
    if (poll(&watch, 1, timeoutMs) <= 0)
        return SocketReady::Neither;
    // Errors and hang-ups show as readable: the next read tells libpq what happened.
    if (watch.revents & (POLLIN | POLLERR | POLLHUP))
        return SocketReady::Readable;
    return (watch.revents & POLLOUT) ? SocketReady::Writable : SocketReady::Neither;
}

}  // namespace KelmorToolSet
