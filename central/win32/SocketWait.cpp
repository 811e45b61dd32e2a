#include "../SocketWait.h"

#include <winsock2.h>

namespace KelmorToolSet {

// select, not WSAPoll: older Windows' WSAPoll never reports a connection that was refused,
// and libpq waits on its sockets with select itself.
SocketReady WaitForSocket(int socket, bool forWrite, int timeoutMs)
{
    const SOCKET handle = static_cast<SOCKET>(socket);
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(handle, &readable);
    FD_SET(handle, &failed);
    if (forWrite)
        FD_SET(handle, &writable);
    timeval wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(0, &readable, forWrite ? &writable : nullptr, &failed, &wait) <= 0)
        return SocketReady::Neither;
    // A failed connection shows as readable: the next read tells libpq what happened.
    if (FD_ISSET(handle, &readable) || FD_ISSET(handle, &failed))
        return SocketReady::Readable;
    return FD_ISSET(handle, &writable) ? SocketReady::Writable : SocketReady::Neither;
}

}  // namespace KelmorToolSet
