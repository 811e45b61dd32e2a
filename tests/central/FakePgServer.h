#pragma once
// A server on a free port of 127.0.0.1 that plays a man in the middle to PostgreSQL clients:
// it answers "no TLS" ('N') to a client's request for TLS (and for GSSAPI encryption), then
// asks for the password in clear text (AuthenticationCleartextPassword), and keeps what it is
// sent. It only counts and listens; every connection is refused after the password question
// is answered or the client goes. A thread of its own serves one connection at a time, every
// wait bounded; it ends when the object goes.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FakePgServer {
public:
    FakePgServer();  // throws std::runtime_error when it cannot listen
    ~FakePgServer();
    FakePgServer(const FakePgServer&) = delete;
    FakePgServer& operator=(const FakePgServer&) = delete;

    int Port() const { return port_; }
    // Connections accepted so far.
    int Connections() const { return connections_; }
    // Password messages received, as they came (the client's answers to the question).
    std::vector<std::string> Passwords() const;

private:
    void Serve();
    void Talk(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    std::vector<std::string> passwords_;
    std::thread thread_;
};

}  // namespace testsupport
