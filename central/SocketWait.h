#pragma once
// Waiting on a network connection's socket, the one platform call the central client needs
// (posix/SocketWait.cpp, win32/SocketWait.cpp).

namespace KelmorToolSet {

enum class SocketReady { Readable, Writable, Neither };

// Waits at most `timeoutMs` until `socket` can be read (or written, with `forWrite`; a
// socket that can be read counts as ready too, so a server's answer is never left unread).
// Neither on time-out or interruption by a signal.
SocketReady WaitForSocket(int socket, bool forWrite, int timeoutMs);

}  // namespace KelmorToolSet
