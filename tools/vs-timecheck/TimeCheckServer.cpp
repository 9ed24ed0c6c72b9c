#include "TimeCheckServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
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

// A client that has not taken this many echoes, or whose socket has taken none for kBlockedLimit, is not a
// launcher (one probe at a time, its echo read at once); it is dropped.
constexpr std::size_t kUnsentLimit = 64 * timecheck::kEchoSize;
constexpr seconds kBlockedLimit{5};
// Socket buffers of every connection. An echo is 8 bytes and a probe 20: small buffers bound the memory
// the system keeps for each client, whatever it sends or leaves unread.
constexpr int kSocketBuffer = 4096;
// Descriptors kept free of connections: the loop's own, the standard streams and the log.
constexpr std::size_t kReservedDescriptors = 16;
// Connections taken per wake-up of the listening socket, so that a flood of connections cannot keep the
// loop from the signal, the idle sweep and the clients it already has.
constexpr int kAcceptsPerWake = 64;
// Connections turned away for want of room, at most, in a second.
constexpr int kTurnAwaysPerSecond = 256;
constexpr int kTicksPerSummary = 60;
// Connections the idle sweep closes between two looks for events.
constexpr int kClosesPerSweep = 64;

char kListenTag, kTimerTag, kSignalTag;

std::string AddressText(std::uint32_t address)
{
    in_addr in{address};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

std::string PeerText(int fd)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return "an unknown peer";
    return AddressText(peer.sin_addr.s_addr) + ":" + std::to_string(ntohs(peer.sin_port));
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

// The socket's close sends a reset instead of the orderly end.
void SetReset(int fd)
{
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

unsigned long long Count(std::uint64_t value)
{
    return static_cast<unsigned long long>(value);
}

} // namespace

CTimeCheckServer::CTimeCheckServer(Options options, CServerLog& log)
    : m_options(std::move(options)), m_log(log)
{
}

CTimeCheckServer::~CTimeCheckServer()
{
    for (Connection& connection : m_connections)
        close(connection.fd);
    for (int fd : {m_listenFd, m_epollFd, m_timerFd, m_signalFd})
        if (fd >= 0)
            close(fd);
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
    // Accepted connections take the listening socket's buffer sizes.
    if (m_listenFd < 0 || setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(m_listenFd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer) != 0 ||
        setsockopt(m_listenFd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer) != 0 ||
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
    m_log.Event("listening on %s:%u; at most %zu connections, %zu from one address; dropped after %llds "
                "without a whole probe or at more than %d probes a second",
                m_options.bindAddress.c_str(), m_port, m_connectionLimit, m_options.perAddress,
                static_cast<long long>(m_options.idleLimit.count()), m_options.probesPerSecond);
    return true;
}

int CTimeCheckServer::Run()
{
    epoll_event events[256];
    for (;;) {
        // While the sweep has connections left to close, the loop only looks for events in between.
        const int ready = epoll_wait(m_epollFd, events, std::size(events), m_sweepPending ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_log.Event("event loop failed: %s", std::strerror(errno));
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
                const Counters& c = m_counters;
                m_log.Event(
                    "stopping: %llu connections, %llu probes answered, %llu refused, %llu dropped (%llu "
                    "silent, %llu slow, %llu too fast, %llu unread), %llu turned away (%llu full, %llu "
                    "address limit)",
                    Count(c.connections), Count(c.probes), Count(c.refused),
                    Count(c.droppedSilent + c.droppedSlow + c.droppedFast + c.droppedUnread),
                    Count(c.droppedSilent), Count(c.droppedSlow), Count(c.droppedFast),
                    Count(c.droppedUnread), Count(c.turnedAwayFull + c.turnedAwayAddress),
                    Count(c.turnedAwayFull), Count(c.turnedAwayAddress));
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
        if (m_sweepPending)
            SweepSome();
    }
}

void CTimeCheckServer::AcceptSome()
{
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd =
            accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The system takes the descriptor before it looks at the queue, so a full process cannot
                // even take a connection to close it. Stop watching the listening socket, which would
                // report the same waiting connection at once, until the next tick; the connections
                // already open are served meanwhile and the sweep frees descriptors.
                m_log.Event("cannot accept connections: %s; waiting a second", std::strerror(errno));
                WatchListener(false);
            }
            return; // EAGAIN: all taken; anything else is retried on the next readiness
        }
        if (m_connections.size() >= m_connectionLimit) {
            if (!m_full) {
                m_full = true;
                m_log.Event("at the connection limit of %zu: turning new connections away",
                            m_connectionLimit);
            }
            ++m_counters.turnedAwayFull;
            TurnAway(fd);
            // Beyond a number a second, newcomers wait in the system's queue until the next tick, and once
            // it is full the system drops their attempts: a flood of connections then costs the loop
            // nothing, and the attackers' own retries slow down.
            if (++m_turnedAwayThisSecond >= kTurnAwaysPerSecond) {
                WatchListener(false);
                return;
            }
            continue;
        }
        std::size_t& held = m_perAddress[peer.sin_addr.s_addr];
        if (held >= m_options.perAddress) {
            m_log.Line("turned away a connection from %s: it holds %zu, the most one address may",
                       AddressText(peer.sin_addr.s_addr).c_str(), held);
            ++m_counters.turnedAwayAddress;
            TurnAway(fd);
            continue;
        }
        ++held;
        Admit(fd, peer.sin_addr.s_addr);
    }
}

void CTimeCheckServer::Admit(int fd, std::uint32_t address)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection& connection = m_connections.emplace_back();
    connection.fd = fd;
    connection.address = address;
    connection.lastProbe = steady_clock::now();
    connection.self = std::prev(m_connections.end());
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = &connection;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
        Close(connection);
        return;
    }
    ++m_counters.connections;
}

// Closes a connection the server has no room for at once, with a reset: the client learns it straight
// away and the system keeps nothing of it.
void CTimeCheckServer::TurnAway(int fd)
{
    SetReset(fd);
    close(fd);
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
    const std::size_t before = connection.unsent.size();
    const auto refused =
        connection.stream.Feed(buffer, static_cast<std::size_t>(received), connection.unsent);
    const std::size_t probes = (connection.unsent.size() - before) / timecheck::kEchoSize;
    m_counters.probes += probes;
    if (refused) {
        Refuse(connection, *refused);
        return;
    }
    if (probes > 0 && !CountProbes(connection, probes))
        return;
    const bool blockedTooLong =
        connection.waitingToWrite && steady_clock::now() - connection.blockedSince > kBlockedLimit;
    if (connection.unsent.size() > kUnsentLimit || blockedTooLong) {
        m_log.Line("dropped %s: it leaves its echoes unread", PeerText(connection.fd).c_str());
        Drop(connection, m_counters.droppedUnread);
        return;
    }
    if (!connection.unsent.empty() && !connection.waitingToWrite)
        Flush(connection);
}

// Counts whole probes towards the connection's rate and its life; false when it was dropped for them.
bool CTimeCheckServer::CountProbes(Connection& connection, std::size_t probes)
{
    const steady_clock::time_point now = steady_clock::now();
    const std::int64_t second = duration_cast<seconds>(now.time_since_epoch()).count();
    if (second != connection.rateSecond) {
        connection.rateSecond = second;
        connection.probesInSecond = 0;
    }
    connection.probesInSecond += static_cast<int>(std::min<std::size_t>(probes, 1 << 20));
    if (connection.probesInSecond > m_options.probesPerSecond) {
        m_log.Line("dropped %s: %d probes within a second", PeerText(connection.fd).c_str(),
                   connection.probesInSecond);
        Drop(connection, m_counters.droppedFast);
        return false;
    }
    connection.lastProbe = now;
    m_connections.splice(m_connections.end(), m_connections, connection.self);
    return true;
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
        if (wait)
            connection.blockedSince = steady_clock::now();
    }
}

void CTimeCheckServer::Refuse(Connection& connection, const timecheck::Probe& probe)
{
    ++m_counters.refused;
    m_log.Line("refused a probe from %s: check value %u does not fit the previous round trip %u (session key "
               "%u, clock %lld); connection closed",
               PeerText(connection.fd).c_str(), probe.checkValue, probe.previousRoundTrip, probe.sessionKey,
               static_cast<long long>(probe.clock));
    // The probes before the refused one were genuine: their echoes go out if the socket takes them now.
    if (!connection.unsent.empty())
        send(connection.fd, connection.unsent.data(), connection.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    Close(connection);
}

void CTimeCheckServer::Close(Connection& connection)
{
    const auto held = m_perAddress.find(connection.address);
    if (held != m_perAddress.end() && --held->second == 0)
        m_perAddress.erase(held);
    close(connection.fd); // also takes it out of the epoll set
    m_connections.erase(connection.self);
}

// Closes a connection the server gives up on, with a reset: nothing is owed to it, and the system keeps
// nothing of it afterwards.
void CTimeCheckServer::Drop(Connection& connection, std::uint64_t& counter)
{
    ++counter;
    SetReset(connection.fd);
    Close(connection);
}

void CTimeCheckServer::OnTick()
{
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(m_timerFd, &expirations, sizeof expirations);
    m_log.Tick();
    m_sweepCutoff = steady_clock::now() - m_options.idleLimit;
    m_sweepPending = true;
    if (m_full && m_connections.size() < m_connectionLimit) {
        m_full = false;
        m_log.Event("below the connection limit again: %zu connections", m_connections.size());
    }
    m_turnedAwayThisSecond = 0;
    WatchListener(true);
    if (++m_ticks % kTicksPerSummary == 0)
        LogMinute();
}

// Drops connections that have gone the idle time without a whole probe, a slice at a time: thousands of
// them can expire in the same second (an attack opens them together), and closing them all at once would
// keep the launchers' probes waiting behind it.
void CTimeCheckServer::SweepSome()
{
    for (int closed = 0; closed < kClosesPerSweep; ++closed) {
        if (m_connections.empty() || m_connections.front().lastProbe >= m_sweepCutoff) {
            m_sweepPending = false;
            return;
        }
        Connection& connection = m_connections.front();
        Drop(connection, connection.stream.pending() > 0 ? m_counters.droppedSlow : m_counters.droppedSilent);
    }
}

// What the last minute brought beyond answered probes, for an operator to see an attack and its shape;
// nothing when there was nothing of the kind.
void CTimeCheckServer::LogMinute()
{
    const Counters& now = m_counters;
    const Counters& then = m_countersAMinuteAgo;
    const std::uint64_t refused = now.refused - then.refused;
    const std::uint64_t silent = now.droppedSilent - then.droppedSilent;
    const std::uint64_t slow = now.droppedSlow - then.droppedSlow;
    const std::uint64_t fast = now.droppedFast - then.droppedFast;
    const std::uint64_t unread = now.droppedUnread - then.droppedUnread;
    const std::uint64_t full = now.turnedAwayFull - then.turnedAwayFull;
    const std::uint64_t address = now.turnedAwayAddress - then.turnedAwayAddress;
    if (refused + slow + fast + unread + full + address > 0)
        m_log.Event(
            "last minute: %zu connections open from %zu addresses, %llu probes answered, %llu refused; "
            "dropped %llu silent, %llu slow, %llu too fast, %llu unread; turned away %llu full, %llu "
            "address limit",
            m_connections.size(), m_perAddress.size(), Count(now.probes - then.probes), Count(refused),
            Count(silent), Count(slow), Count(fast), Count(unread), Count(full), Count(address));
    m_countersAMinuteAgo = now;
}
