#pragma once
// The station's web server: the line page and its JSON API, read from a LiveLog, on threads
// of its own. Only GET; every error is a JSON document with a 4xx (or 5xx) status. Without a
// token it serves loopback alone and answers only requests that name a loopback host (a page
// elsewhere cannot reach it through a name that resolves here); with one, every /api/ request
// must carry it as a bearer token. An events client that stops reading is dropped once its
// write has waited `writeLimit`, or once the log has dropped events it had not yet been sent,
// whichever comes first, so no client holds the station or makes it keep more.
//
// Owned and driven by one thread (the station's): Start, TakeNotes, Stop.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LiveLog.h"
#include "ServeAddress.h"

namespace KelmorToolSet {

struct ServeSettings {
    ServeAddress address;
    std::optional<std::string> token;  // empty: loopback only
    std::chrono::milliseconds writeLimit{5000};
    std::chrono::milliseconds keepAlive{15000};  // a comment on a quiet events stream
    std::chrono::milliseconds batch{200};        // events gathered into one write, at most this late
    unsigned streams = 64;                        // events clients at once; more are told 503
};

class LineServer {
public:
    // `log` outlives the server.
    LineServer(LiveLog& log, ServeSettings settings);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Listens and serves on its own threads. Throws std::runtime_error saying why it cannot:
    // the address is not loopback and no token was given, or the address cannot be bound.
    void Start();
    // The port it listens on (the one chosen for port 0).
    int Port() const;
    // What happened worth a line in the station's output since the last call (clients dropped).
    std::vector<std::string> TakeNotes();
    // Closes the log's streams and waits for the server's threads.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace KelmorToolSet
