#include "TimeCheckServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// A client that has not read this many echoes is not a launcher (one probe at a time); it is dropped.
constexpr std::size_t kUnsentLimit = 64 * timecheck::kEchoSize;
// Refused probes are logged one line each up to this many a second; the rest are counted in one line.
constexpr int kRefusalLinesPerSecond = 20;
// Descriptors kept free of connections: the loop's own, the standard streams and the log.
constexpr std::size_t kReservedDescriptors = 16;
// Connections taken per wake-up of the listening socket, so that a flood of connections cannot keep the
// loop from the signal, the idle sweep and the clients it already has.
constexpr int kAcceptsPerWake = 64;

char kListenTag, kTimerTag, kSignalTag;

std::string PeerText(int fd)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return "an unknown peer";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

// As many descriptors as the system allows this process (each connection takes one); gives the limit.
std::size_t RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace

CTimeCheckServer::CTimeCheckServer(Options options) : m_options(std::move(options)) {}

CTimeCheckServer::~CTimeCheckServer()
{
    for (Connection& connection : m_connections)
        close(connection.fd);
    for (int fd : {m_listenFd, m_epollFd, m_timerFd, m_signalFd})
        if (fd >= 0)
            close(fd);
}

void CTimeCheckServer::Log(const char* format, ...)
{
    if (!m_options.log)
        return;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(m_options.log, "[%s] ", stamp);
    va_list args;
    va_start(args, format);
    std::vfprintf(m_options.log, format, args);
    va_end(args);
    std::fputc('\n', m_options.log);
    std::fflush(m_options.log);
}

bool CTimeCheckServer::Listen(std::string& error)
{
    const std::size_t descriptors = RaiseDescriptorLimit();
    m_connectionLimit = descriptors > kReservedDescriptors ? descriptors - kReservedDescriptors : 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    if (inet_pton(AF_INET, m_options.bindAddress.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 address: " + m_options.bindAddress;
        return false;
    }
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (m_listenFd < 0 || setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, SOMAXCONN) != 0) {
        error = "cannot listen on " + m_options.bindAddress + ":" + std::to_string(m_options.port) + ": " +
                std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    const itimerspec everySecond{{1, 0}, {1, 0}};
    if (m_epollFd < 0 || m_timerFd < 0 || m_signalFd < 0 ||
        timerfd_settime(m_timerFd, 0, &everySecond, nullptr)) {
        error = std::string("cannot set up the event loop: ") + std::strerror(errno);
        return false;
    }
    for (auto [fd, tag] :
         {std::pair{m_listenFd, &kListenTag}, {m_timerFd, &kTimerTag}, {m_signalFd, &kSignalTag}}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = tag;
        if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
            error = std::string("cannot set up the event loop: ") + std::strerror(errno);
            return false;
        }
    }
    Log("listening on %s:%u, at most %zu connections", m_options.bindAddress.c_str(), m_port,
        m_connectionLimit);
    return true;
}

int CTimeCheckServer::Run()
{
    epoll_event events[256];
    for (;;) {
        const int ready = epoll_wait(m_epollFd, events, std::size(events), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            Log("event loop failed: %s", std::strerror(errno));
            return 1;
        }
        bool tick = false;
        for (int i = 0; i < ready; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &kListenTag) {
                AcceptSome();
            } else if (tag == &kTimerTag) {
                tick = true;
            } else if (tag == &kSignalTag) {
                Log("stopping: %llu connections, %llu probes answered, %llu refused, %llu dropped, %llu "
                    "turned away",
                    static_cast<unsigned long long>(m_counters.connections),
                    static_cast<unsigned long long>(m_counters.probes),
                    static_cast<unsigned long long>(m_counters.refused),
                    static_cast<unsigned long long>(m_counters.dropped),
                    static_cast<unsigned long long>(m_counters.turnedAway));
                return 0;
            } else {
                // Only this event's own connection may be closed while the batch is handled; the others
                // in the batch stay valid.
                Connection& connection = *static_cast<Connection*>(tag);
                if (events[i].events & EPOLLOUT)
                    Flush(connection);
                else
                    OnReadable(connection);
            }
        }
        // The idle sweep closes connections that may have events in this batch, so it runs after it.
        if (tick)
            OnTick();
    }
}

void CTimeCheckServer::AcceptSome()
{
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The system takes the descriptor before it looks at the queue, so a full process cannot
                // even take a connection to close it. Stop watching the listening socket, which would
                // report the same waiting connection at once, until the next tick; the connections
                // already open are served meanwhile and the sweep frees descriptors.
                Log("cannot accept connections: %s; waiting a second", std::strerror(errno));
                WatchListener(false);
            }
            return; // EAGAIN: all taken; anything else is retried on the next readiness
        }
        if (m_connections.size() >= m_connectionLimit) {
            TurnAway(fd);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Connection& connection = m_connections.emplace_back();
        connection.fd = fd;
        connection.lastHeard = steady_clock::now();
        connection.self = std::prev(m_connections.end());
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.ptr = &connection;
        if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
            Close(connection);
            continue;
        }
        ++m_counters.connections;
    }
}

// Closes a connection the server has no room for at once, with a reset: the client learns it straight
// away and the system keeps nothing of it.
void CTimeCheckServer::TurnAway(int fd)
{
    if (!m_full) {
        m_full = true;
        Log("at the connection limit of %zu: turning new connections away", m_connectionLimit);
    }
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    ++m_counters.turnedAway;
}

void CTimeCheckServer::WatchListener(bool on)
{
    if (on == m_listening)
        return;
    epoll_event event{};
    event.events = on ? EPOLLIN : 0u;
    event.data.ptr = &kListenTag;
    epoll_ctl(m_epollFd, EPOLL_CTL_MOD, m_listenFd, &event);
    m_listening = on;
}

void CTimeCheckServer::OnReadable(Connection& connection)
{
    std::uint8_t buffer[4096];
    const ssize_t received = recv(connection.fd, buffer, sizeof buffer, 0);
    if (received < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (received <= 0) {
        Close(connection);
        return;
    }
    connection.lastHeard = steady_clock::now();
    m_connections.splice(m_connections.end(), m_connections, connection.self);
    const std::size_t before = connection.unsent.size();
    const auto refused =
        connection.stream.Feed(buffer, static_cast<std::size_t>(received), connection.unsent);
    m_counters.probes += (connection.unsent.size() - before) / timecheck::kEchoSize;
    if (refused) {
        Refuse(connection, *refused);
        return;
    }
    if (connection.unsent.size() > kUnsentLimit) {
        ++m_counters.dropped;
        Close(connection);
        return;
    }
    if (!connection.unsent.empty() && !connection.waitingToWrite)
        Flush(connection);
}

void CTimeCheckServer::Flush(Connection& connection)
{
    while (!connection.unsent.empty()) {
        const ssize_t sent =
            send(connection.fd, connection.unsent.data(), connection.unsent.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Close(connection);
                return;
            }
            break;
        }
        connection.unsent.erase(connection.unsent.begin(), connection.unsent.begin() + sent);
    }
    const bool wait = !connection.unsent.empty();
    if (wait != connection.waitingToWrite) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | (wait ? EPOLLOUT : 0u);
        event.data.ptr = &connection;
        epoll_ctl(m_epollFd, EPOLL_CTL_MOD, connection.fd, &event);
        connection.waitingToWrite = wait;
    }
}

void CTimeCheckServer::Refuse(Connection& connection, const timecheck::Probe& probe)
{
    ++m_counters.refused;
    if (m_refusalLinesThisSecond < kRefusalLinesPerSecond) {
        ++m_refusalLinesThisSecond;
        Log("refused a probe from %s: check value %u does not fit the previous round trip %u (session key "
            "%u, "
            "clock %lld); connection closed",
            PeerText(connection.fd).c_str(), probe.checkValue, probe.previousRoundTrip, probe.sessionKey,
            static_cast<long long>(probe.clock));
    } else {
        ++m_refusalsNotLogged;
    }
    // The probes before the refused one were genuine: their echoes go out if the socket takes them now.
    if (!connection.unsent.empty())
        send(connection.fd, connection.unsent.data(), connection.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    Close(connection);
}

void CTimeCheckServer::Close(Connection& connection)
{
    close(connection.fd); // also takes it out of the epoll set
    m_connections.erase(connection.self);
}

void CTimeCheckServer::OnTick()
{
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(m_timerFd, &expirations, sizeof expirations);
    if (m_refusalsNotLogged > 0)
        Log("refused %llu more probes in the last second",
            static_cast<unsigned long long>(m_refusalsNotLogged));
    m_refusalLinesThisSecond = 0;
    m_refusalsNotLogged = 0;
    const auto cutoff = steady_clock::now() - m_options.idleLimit;
    while (!m_connections.empty() && m_connections.front().lastHeard < cutoff) {
        ++m_counters.dropped;
        Close(m_connections.front());
    }
    if (m_full && m_connections.size() < m_connectionLimit) {
        m_full = false;
        Log("below the connection limit again: %zu connections", m_connections.size());
    }
    WatchListener(true);
}
