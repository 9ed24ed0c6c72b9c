/*
 * Runs one background thread per time-check server. Each thread resolves the server's IPv4
 * address, connects with up to ten attempts, and then sends probes until a failure or a stop; a
 * probe carries the previous round trip and a check value and must get its own timestamp echoed
 * back. The threads share a TimeCheckShared that holds the options, a running count guarded by a
 * mutex, and an eventfd that every wait also polls. StopTimeCheck sets the quit flag and signals
 * the eventfd, then waits up to joinLimit for the count to reach zero. It joins the threads if
 * they finished, and detaches them otherwise.
 */
#include "launcher/net/TimeCheck.h"

#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Taken at static initialization, so ProcessClockMs counts from about program start. steady_clock
// keeps it unaffected by wall-clock changes.
const steady_clock::time_point kProgramStart = steady_clock::now();

constexpr int kConnectAttempts = 10;

// A blank or missing key in the TIMECHECK section gives the fallback, and surrounding whitespace
// is dropped.
QString SettingOr(const CINIConfig& ini, const char* key, const char* fallback)
{
    const QString value =
        ini.GetString(QStringLiteral("TIMECHECK"), QString::fromLatin1(key), QString()).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

std::int64_t ProcessClockMs()
{
    return duration_cast<milliseconds>(steady_clock::now() - kProgramStart).count();
}

TimeCheckServers ReadTimeCheckServers(const CINIConfig& ini, bool beta)
{
    bool portOk = false;
    // A value that does not parse, or lies outside 1..65535, falls back to
    // timecheck::kDefaultPort. Both servers share the resulting port.
    const uint port = SettingOr(ini, "PORT", "6070").toUInt(&portOk);
    const std::uint16_t usedPort =
        portOk && port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : timecheck::kDefaultPort;

    TimeCheckServers servers;
    // The named and dotted servers differ in the keys read, the socket time-out (5 s against 3 s)
    // and the log prefix. The prefix also sets the dotted thread apart in its thread name.
    servers.named.address = beta ? SettingOr(ini, "HOST_TEST", VS_TIMECHECK_HOST_TEST)
                                 : SettingOr(ini, "HOST_LIVE", VS_TIMECHECK_HOST_LIVE);
    servers.named.port = usedPort;
    servers.named.socketTimeout = seconds(5);
    servers.dotted.address = beta ? SettingOr(ini, "IP_TEST", VS_TIMECHECK_IP_TEST)
                                  : SettingOr(ini, "IP_LIVE", VS_TIMECHECK_IP_LIVE);
    servers.dotted.port = usedPort;
    servers.dotted.socketTimeout = seconds(3);
    servers.dotted.logPrefix = QStringLiteral("02 ");
    return servers;
}

struct TimeCheckShared {
    // A caller that passes no quit flag gets ownQuitFlag, and one that passes no log function gets
    // LogWrite, so later code calls both without checks.
    explicit TimeCheckShared(CTimeCheck::Options o) : options(std::move(o))
    {
        if (!options.quitFlag)
            options.quitFlag = &ownQuitFlag;
        if (!options.log)
            options.log = LogWrite;
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~TimeCheckShared()
    {
        if (wakeFd >= 0)
            close(wakeFd);
    }
    bool quit() const { return options.quitFlag->load() != 0; }
    std::atomic<int> ownQuitFlag{0};
    // Each thread calls this as its last step. The notify wakes WaitEnded, which reads running
    // under the same mutex.
    void finished()
    {
        std::lock_guard lock(mutex);
        --running;
        ended.notify_all();
    }

    CTimeCheck::Options options;
    int wakeFd = -1; // readable for good once the time check is stopped
    std::mutex mutex;
    std::condition_variable ended;
    // Start increments it before the thread exists, so WaitEnded cannot see zero while a started
    // thread has not yet run.
    int running = 0;
};

namespace {

// One time-check thread: connects to its server and probes it until a failure or the quit flag.
class TimeCheckThread {
public:
    TimeCheckThread(std::shared_ptr<TimeCheckShared> shared, TimeCheckServer server, std::uint32_t key)
        : m_shared(std::move(shared)), m_server(std::move(server)), m_sessionKey(key)
    {
    }

    // A failed lookup returns without logging, while connect failures are logged in
    // ConnectWithRetries. The first probe reports a round trip of 0.
    void Run()
    {
        sockaddr_in address{};
        if (!Lookup(address))
            return;
        const int socket = ConnectWithRetries(address);
        if (socket < 0)
            return;
        std::int64_t previousRoundTrip = 0;
        while (!m_shared->quit()) {
            const std::int64_t roundTrip = SendTimeProbe(socket, m_sessionKey, previousRoundTrip);
            if (roundTrip < 0)
                break;
            previousRoundTrip = roundTrip;
            // A timed-out wait is the normal path to the next probe; only a stop ends the loop
            // here.
            if (WaitFor(-1, 0, m_shared->options.probeInterval) == Wait::Stopped)
                break;
        }
        close(socket);
    }

    // The new round trip in milliseconds, or -1 on any failure (logged, unless the check was stopped).
    std::int64_t SendTimeProbe(int socket, std::uint32_t sessionKey, std::int64_t previousRoundTrip)
    {
        // t goes out in the probe and must come back unchanged. The clock's advance past t when
        // the reply arrives is the new round trip.
        const std::int64_t t = m_shared->options.clock();
        // Each probe draws a fresh random factor below kRandomBound for its check value.
        const timecheck::Probe probe{
            timecheck::CheckValue(static_cast<std::uint32_t>(previousRoundTrip), DrawFactor()),
            static_cast<std::uint32_t>(previousRoundTrip), sessionKey, t};
        const timecheck::ProbeBytes bytes = timecheck::EncodeProbe(probe);
        const int sendError = SendAll(socket, bytes.data(), bytes.size());
        // A stop during the send ends the probe without a log line.
        if (sendError == kStopped)
            return -1;
        if (sendError != 0) {
            Log(QStringLiteral("socket send errorr : %1").arg(sendError));
            return -1;
        }

        std::uint8_t reply[timecheck::kProbeSize];
        ssize_t received = -1;
        // Stays ETIMEDOUT when the reply never becomes readable, so the log line then shows the
        // time-out.
        int receiveError = ETIMEDOUT;
        const Wait wait = WaitFor(socket, POLLIN, m_server.socketTimeout);
        if (wait == Wait::Stopped)
            return -1;
        if (wait == Wait::Ready) {
            do
                received = recv(socket, reply, sizeof reply, 0);
            while (received < 0 && errno == EINTR);
            receiveError = received < 0 ? errno : 0;
        }
        // Only a single recv of exactly kEchoSize bytes passes. A short or longer read, or a
        // closed connection (0), fails the probe.
        if (received != static_cast<ssize_t>(timecheck::kEchoSize)) {
            Log(QStringLiteral("socket recevie errorr : %1").arg(receiveError));
            return -1;
        }
        const std::int64_t echoed = timecheck::DecodeEcho(reply);
        if (echoed != t) {
            Log(QStringLiteral("time check error %1 : %2").arg(echoed).arg(t));
            return -1;
        }
        return m_shared->options.clock() - t;
    }

private:
    enum class Wait { Ready, TimedOut, Stopped };
    static constexpr int kStopped = -1;

    void Log(const QString& line) { m_shared->options.log(m_server.logPrefix + line); }

    static std::uint32_t DrawFactor()
    {
        // Seeded once per thread from random_device, so each thread draws its own sequence.
        thread_local std::mt19937 generator{std::random_device{}()};
        return std::uniform_int_distribution<std::uint32_t>(0, timecheck::kRandomBound - 1)(generator);
    }

    // Waits for the events on fd (fd -1: only waits), the time, or the stop of the time check.
    Wait WaitFor(int fd, short events, milliseconds limit)
    {
        const auto deadline = steady_clock::now() + limit;
        for (;;) {
            // With fd -1 only the eventfd is passed to poll, which makes the call a sleep that a
            // stop cuts short.
            pollfd fds[2] = {{m_shared->wakeFd, POLLIN, 0}, {fd, events, 0}};
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            // A passed deadline is clamped to 0, so poll checks once without blocking rather than
            // waiting forever as with -1.
            const int ready = poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(std::max<std::int64_t>(left, 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            // A stop takes precedence over a ready socket.
            if (fds[0].revents != 0)
                return Wait::Stopped;
            // A failed poll is left to the socket call that follows, which reports the cause.
            return ready == 0 ? Wait::TimedOut : Wait::Ready;
        }
    }

    bool Lookup(sockaddr_in& address) const
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const QByteArray host = m_server.address.toUtf8();
        if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || found == nullptr)
            return false;
        const bool usable = found->ai_family == AF_INET &&
                            reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr != 0;
        if (usable) {
            address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
            address.sin_port = htons(m_server.port);
        }
        freeaddrinfo(found);
        return usable;
    }

    // The connected socket, or -1 after the last failed attempt or a stop.
    int ConnectWithRetries(const sockaddr_in& address)
    {
        for (int attempt = 1;; ++attempt) {
            // Each attempt uses a fresh non-blocking socket, and a failed one is closed.
            // TCP_NODELAY sends each small probe without waiting to coalesce.
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (socket < 0) {
                Log(QStringLiteral("socket create errorr : %1").arg(errno));
            } else {
                const int on = 1;
                setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                const int error = Connect(socket, address);
                if (error == 0)
                    return socket;
                close(socket);
                if (error == kStopped)
                    return -1;
                Log(QStringLiteral("socket connect errorr : %1").arg(error));
            }
            // Gives up after the tenth attempt or on a stop during the retryWait pause between
            // attempts. A failure to create the socket also counts as an attempt.
            if (attempt == kConnectAttempts || WaitFor(-1, 0, m_shared->options.retryWait) == Wait::Stopped)
                return -1;
        }
    }

    // 0 when connected, kStopped, or the cause of the failure.
    int Connect(int socket, const sockaddr_in& address)
    {
        // On a non-blocking socket, connect usually returns EINPROGRESS. Writability then marks
        // completion, and SO_ERROR holds the outcome, 0 on success.
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return 0;
        if (errno != EINPROGRESS)
            return errno;
        if (const int waited = WaitWritable(socket); waited != 0)
            return waited;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }

    // 0 when all bytes went out, kStopped, or the cause of the failure.
    int SendAll(int socket, const std::uint8_t* data, std::size_t size)
    {
        std::size_t sent = 0;
        while (sent < size) {
            // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. A partial send
            // continues from the new offset, and EAGAIN waits for room up to the socket time-out.
            const ssize_t n = send(socket, data + sent, size - sent, MSG_NOSIGNAL);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return errno;
            if (const int waited = WaitWritable(socket); waited != 0)
                return waited;
        }
        return 0;
    }

    // 0 once the socket takes data (or has connected), kStopped, or ETIMEDOUT after the socket time-out.
    int WaitWritable(int socket)
    {
        switch (WaitFor(socket, POLLOUT, m_server.socketTimeout)) {
        case Wait::Stopped:
            return kStopped;
        case Wait::TimedOut:
            return ETIMEDOUT;
        case Wait::Ready:
            break;
        }
        return 0;
    }

    std::shared_ptr<TimeCheckShared> m_shared;
    TimeCheckServer m_server;
    std::uint32_t m_sessionKey;
};

} // namespace

CTimeCheck::CTimeCheck() : CTimeCheck(Options()) {}

CTimeCheck::CTimeCheck(Options options) : m_shared(std::make_shared<TimeCheckShared>(std::move(options))) {}

CTimeCheck::~CTimeCheck()
{
    StopTimeCheck();
}

void CTimeCheck::Start(const TimeCheckServer& server, int sessionKey)
{
    // Keeps Start and StopTimeCheck from touching m_threads at the same time.
    std::lock_guard threadsLock(m_threadsLock);
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->running;
    }
    // With the prefix "02 " this gives kThreadName followed by " 02". trimmed drops the trailing
    // space, also when the prefix is empty, and 15 bytes fit the 16-byte pthread name with its
    // terminator.
    const QByteArray name = (QString::fromLatin1(kThreadName) + QLatin1Char(' ') + server.logPrefix)
                                .trimmed()
                                .toLatin1()
                                .left(15); // the system's limit
    // The lambda holds its own shared_ptr, so the shared state outlives the CTimeCheck when the
    // thread is detached.
    m_threads.emplace_back([shared = m_shared, server, sessionKey, name] {
        pthread_setname_np(pthread_self(), name.constData());
        TimeCheckThread(shared, server, static_cast<std::uint32_t>(sessionKey)).Run();
        shared->finished();
    });
}

void CTimeCheck::Start(const TimeCheckServers& servers, int sessionKey)
{
    Start(servers.named, sessionKey);
    Start(servers.dotted, sessionKey);
}

void CTimeCheck::StopTimeCheck()
{
    // The flag ends the probe loop at its next check, and the eventfd write wakes at once any
    // thread blocked in poll.
    m_shared->options.quitFlag->store(1);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_shared->wakeFd, &one, sizeof one);

    std::lock_guard threadsLock(m_threadsLock);
    // Joins only when every thread has ended. Otherwise the threads are detached, so the caller is
    // not blocked past joinLimit.
    const bool ended = WaitEnded(m_shared->options.joinLimit);
    for (std::thread& thread : m_threads) {
        if (ended)
            thread.join();
        else
            thread.detach();
    }
    m_threads.clear();
}

bool CTimeCheck::WaitEnded(milliseconds limit)
{
    std::unique_lock lock(m_shared->mutex);
    // The predicate covers spurious wake-ups. The result is true only if the count reached zero
    // within the limit.
    return m_shared->ended.wait_for(lock, limit, [this] { return m_shared->running == 0; });
}
