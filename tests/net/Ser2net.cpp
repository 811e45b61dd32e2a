/*
 * Runs a real ser2net as a child process and waits until the kernel shows all its ports listening.
 * Construction picks ports, writes the configuration, forks and polls, and goes through all of
 * that again with new ports when the server does not come up. Stop is the one way a running child
 * is ended and reaped; pid_ is -1 whenever there is no child to signal. Restart keeps ports_ and
 * the configuration file, so names given out by PortName stay good.
 */
#include "Ser2net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nettest {

namespace {

using Clock = std::chrono::steady_clock;
// Generous: the machine is shared with builds and other tests.
constexpr auto kListenDeadline = std::chrono::seconds(20);
constexpr auto kStopDeadline = std::chrono::seconds(5);
constexpr int kStartAttempts = 3;

std::string Ser2netProgram()
{
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (access(path, X_OK) == 0)
            return path;
    throw std::runtime_error("ser2net is not installed (scripts/setup installs it)");
}

// Whether something listens on 127.0.0.1:port, from the kernel's socket table.
bool IsListening(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A")
            return true;
    }
    return false;
}

}  // namespace

std::vector<uint16_t> FreeTcpPorts(std::size_t count)
{
    // All bound at once, so the kernel hands out distinct ports.
    std::vector<int> sockets;
    std::vector<uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no free TCP port");
        sockets.push_back(fd);
        ports.push_back(ntohs(address.sin_port));
    }
    for (int fd : sockets)
        close(fd);
    return ports;
}

Ser2net::Ser2net(std::vector<Ser2netLine> lines) : lines_(std::move(lines))
{
    for (int attempt = 1;; ++attempt) {
        ports_ = FreeTcpPorts(lines_.size());
        WriteConfig();
        Start();
        if (WaitListening())
            return;
        // A constructor that throws runs no destructor, so the child must be ended before the
        // throw. If WaitListening has already reaped it, this does nothing.
        Stop(SIGKILL);
        // Another program may have taken a port in the meantime: new ports, new start.
        if (attempt == kStartAttempts)
            throw std::runtime_error("ser2net does not listen; its output is in " + dir_.Path("ser2net.log"));
    }
}

Ser2net::~Ser2net()
{
    Stop(SIGTERM);
}

std::string Ser2net::PortName(std::size_t line) const
{
    const char* scheme = lines_.at(line).accepter == Accepter::Rfc2217 ? "rfc2217://" : "socket://";
    return scheme + std::string("127.0.0.1:") + std::to_string(ports_.at(line));
}

void Ser2net::WriteConfig() const
{
    std::ostringstream yaml;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const char* telnet = lines_[i].accepter == Accepter::Rfc2217 ? "telnet(rfc2217)," : "";
        yaml << "connection: &line" << i << "\n"
             << "  accepter: " << telnet << "tcp,127.0.0.1," << ports_[i] << "\n"
             << "  connector: serialdev," << lines_[i].device << "," << lines_[i].settings << ",local\n"
             << "  options:\n"
             << "    kickolduser: false\n"
             << "    chardelay: false\n";
    }
    dir_.Write("ser2net.yaml", yaml.str());
}

void Ser2net::Start()
{
    const std::string program = Ser2netProgram();
    const std::string config = dir_.Path("ser2net.yaml");
    const std::string pidFile = dir_.Path("ser2net.pid");
    std::vector<std::string> args{program, "-n", "-u", "-c", config, "-P", pidFile};
    // The pointers lead into args, which must stay unchanged until exec. The vector is built
    // before the fork because allocating in the child could hang on a lock another thread held.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int log = open(dir_.Path("ser2net.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Taken before the fork: if the test dies before the child's prctl, no death signal comes, but
    // getppid then gives another process and the child exits.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec: the test process has threads.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (log >= 0)
        close(log);
    if (pid_ < 0)
        throw std::runtime_error("cannot start ser2net");
}

bool Ser2net::WaitListening()
{
    const auto deadline = Clock::now() + kListenDeadline;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has exited and is reaped, so its number may go to another process; -1
            // keeps Stop from signalling that one.
            pid_ = -1;
            return false;
        }
        bool all = true;
        for (uint16_t port : ports_)
            all = all && IsListening(port);
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void Ser2net::Stop(int signal)
{
    // kill with -1 would signal every process the user may signal, and 0 the test's own process
    // group.
    if (pid_ <= 0)
        return;
    kill(pid_, signal);
    const auto deadline = Clock::now() + kStopDeadline;
    int status = 0;
    // waitpid gives 0 while the child still runs; after five seconds SIGKILL, which it cannot
    // ignore, makes the blocking wait end.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

void Ser2net::Kill()
{
    Stop(SIGKILL);
}

void Ser2net::Restart()
{
    // After Kill there is no child and this returns at once. Otherwise the old server is reaped
    // first, so it no longer holds the ports when the new one binds them.
    Stop(SIGTERM);
    Start();
    if (!WaitListening())
        throw std::runtime_error("ser2net does not listen again on its ports");
}

}  // namespace nettest
