/*
 * Drives a crowd of TCP clients from loopback source addresses against a server at options.port on
 * one epoll thread, each group behaving as one Kind: launchers send probes and check the echoes,
 * while the others idle, trickle bytes, never read, half-close, send random bytes or flood probes.
 * Each client cycles from Waiting to Connecting to Open and back to Waiting through Drop, which
 * reconnects after reconnectPause. Run multiplexes socket events with a min-heap of timers. Both
 * carry per-client generations, so events of a replaced connection and superseded timers are
 * skipped. Counters gather in one GroupReport per group, which TakeReport hands out and resets
 * between calls to Run.
 */
#include "Crowd.h"

#include "launcher/net/TimeCheckProbe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <random>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono;

namespace crowd {

namespace {

using Clock = steady_clock;

// Waiting has no socket and a timer to reopen; Connecting awaits the nonblocking connect; Open has
// passed the SO_ERROR check in OnConnected.
enum class Phase { Waiting, Connecting, Open };

// One simulated connection, reused across reconnects; its index in State::clients is fixed and
// goes into epoll tags and timers.
struct Client {
    std::size_t group = 0;
    std::uint32_t sourceAddress = 0; // network order
    int fd = -1;
    Phase phase = Phase::Waiting;
    std::uint32_t generation = 0; // tells this connection's events and timers from an earlier one's
    // Raised by each Schedule; only the timer carrying the current value acts, so a new schedule
    // cancels the earlier one.
    std::uint32_t timerGeneration = 0;
    Clock::time_point openedAt;
    // The probe on its way: its bytes, how many have gone out, and for a launcher when it went.
    timecheck::ProbeBytes probe{};
    // Bytes of probe a Slowloris client has sent, one per interval.
    std::size_t probeSent = 0;
    // The fresh value NextProbe encoded; TakeEcho expects the decoded echo to equal it.
    std::int64_t clock = 0;
    Clock::time_point sentAt;
    // Drop counts a connection with this set as unanswered; echo bytes arriving while it is false
    // are wrong.
    bool awaitingEcho = false;
    std::uint8_t echo[timecheck::kEchoSize] = {};
    // Echo bytes gathered so far, since recv may deliver the echo in pieces.
    std::size_t echoHave = 0;
};

// With std::greater, operator> makes the heap pop the earliest entry first.
struct Timer {
    Clock::time_point at;
    std::size_t client;
    std::uint32_t generation;
    bool operator>(const Timer& other) const { return at > other.at; }
};

// Random bytes a Noise client sends per interval.
constexpr std::size_t kNoiseBurst = 1024;
constexpr std::size_t kFloodWrites = 512; // of the 16 KiB of probes, at most, each time the socket takes more

// Generation in the high 32 bits and index in the low 32, as Run unpacks them: client 5,
// generation 2 gives 0x0000000200000005.
std::uint64_t Tag(std::size_t client, std::uint32_t generation)
{
    return (std::uint64_t{generation} << 32) | client;
}

} // namespace

// The fallback covers a value outside the enumerators.
const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Launcher:
        return "launchers";
    case Kind::Idle:
        return "idle";
    case Kind::Slowloris:
        return "one byte a second";
    case Kind::NonReader:
        return "never reading";
    case Kind::HalfOpen:
        return "half-open";
    case Kind::Noise:
        return "random bytes";
    case Kind::Flood:
        return "oversized probes";
    }
    return "?";
}

// reports is indexed like options.groups, and each client's group indexes both.
struct Crowd::State {
    Options options;
    int epoll = -1;
    std::vector<Client> clients;
    std::vector<GroupReport> reports;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
    std::mt19937 noise{20261216};
    std::vector<std::uint8_t> floodBytes;
    // The constructor's 800 flood probes take clock values 1 to 800, so the clients' first probe
    // gets 801.
    std::int64_t nextClock = 1;
    // Set by the first Run, so later calls continue the clients' schedule instead of restarting
    // it.
    bool started = false;

    const Group& GroupOf(const Client& client) const { return options.groups[client.group]; }
    GroupReport& ReportOf(const Client& client) { return reports[client.group]; }

    // Earlier heap entries for this client stay until popped, then are skipped.
    void Schedule(std::size_t index, Clock::time_point at)
    {
        Client& client = clients[index];
        timers.push({at, index, ++client.timerGeneration});
    }

    // Each probe carries a fresh clock value, and all its other fields derive from it;
    // client.clock is overwritten, which the launcher's echo check relies on.
    timecheck::ProbeBytes NextProbe(Client& client)
    {
        client.clock = nextClock++;
        const std::uint32_t roundTrip = static_cast<std::uint32_t>(client.clock % 97);
        return timecheck::EncodeProbe(
            {timecheck::CheckValue(roundTrip,
                                   static_cast<std::uint32_t>(client.clock) % timecheck::kRandomBound),
             roundTrip, static_cast<std::uint32_t>(client.clock) % timecheck::kSessionKeyLimit,
             client.clock});
    }

    // The connect's result arrives as an epoll event handled by OnConnected.
    void Open(std::size_t index)
    {
        Client& client = clients[index];
        ++client.generation;
        client.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Without a descriptor the client stays Waiting and retries after the pause.
        if (client.fd < 0) {
            Schedule(index, Clock::now() + options.reconnectPause);
            return;
        }
        const int on = 1;
        setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Lets bind fix the source address without reserving a port until connect, so many clients
        // can share one address.
        setsockopt(client.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        if (GroupOf(client).kind == Kind::NonReader) {
            // As little room for unread echoes as the system allows, as a client that means to hold them
            // back would take.
            const int smallest = 1;
            setsockopt(client.fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        }
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = client.sourceAddress;
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(options.port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EINPROGRESS is a nonblocking connect's normal answer; a failed bind or any other error
        // goes through Drop, which closes and schedules the retry without counting a server close.
        if (bind(client.fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
            (connect(client.fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 &&
             errno != EINPROGRESS)) {
            Drop(index, false);
            return;
        }
        epoll_event event{};
        // Level-triggered; EPOLLOUT marks the connect's end, and OnConnected narrows the set once
        // open.
        event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        event.data.u64 = Tag(index, client.generation);
        epoll_ctl(epoll, EPOLL_CTL_ADD, client.fd, &event);
        client.phase = Phase::Connecting;
    }

    // Closes the client's connection and has it come back after the pause.
    void Drop(std::size_t index, bool byServer)
    {
        Client& client = clients[index];
        GroupReport& report = ReportOf(client);
        if (client.fd >= 0) {
            close(client.fd);
            client.fd = -1;
        }
        // Only an established connection was counted in openNow, so only it is taken off and
        // measured.
        if (client.phase == Phase::Open) {
            --report.openNow;
            report.longestOpen =
                std::max(report.longestOpen, duration_cast<milliseconds>(Clock::now() - client.openedAt));
        }
        if (byServer)
            ++report.closedByServer;
        // A launcher dropped with a probe outstanding counts here, whether by timeout, server
        // close or failed send.
        if (client.awaitingEcho)
            ++report.unanswered;
        client.awaitingEcho = false;
        client.phase = Phase::Waiting;
        // Makes events already fetched in this batch for the closed descriptor stale.
        ++client.generation;
        // Supersedes any pending timer, such as a launcher's answer limit.
        Schedule(index, Clock::now() + options.reconnectPause);
    }

    void Watch(Client& client, std::uint32_t events, std::size_t index)
    {
        epoll_event event{};
        event.events = events;
        event.data.u64 = Tag(index, client.generation);
        epoll_ctl(epoll, EPOLL_CTL_MOD, client.fd, &event);
    }

    // Runs on the first writable, error or hang-up event while Connecting; SO_ERROR tells success
    // from failure.
    void OnConnected(std::size_t index)
    {
        Client& client = clients[index];
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            // Refused or reset counts as closed by the server; other errors do not.
            Drop(index, error == ECONNREFUSED || error == ECONNRESET);
            return;
        }
        client.phase = Phase::Open;
        client.openedAt = Clock::now();
        GroupReport& report = ReportOf(client);
        ++report.connected;
        ++report.openNow;
        const Kind kind = GroupOf(client).kind;
        // Non-readers leave data unread; for them only RDHUP reports the server hanging up.
        const bool reads = kind != Kind::NonReader && kind != Kind::HalfOpen;
        // Writability stays watched only for floods; on a level-triggered set it would otherwise
        // wake the loop continually.
        Watch(client, EPOLLRDHUP | (reads ? EPOLLIN : 0u) | (kind == Kind::Flood ? EPOLLOUT : 0u), index);
        switch (kind) {
        case Kind::Launcher:
        case Kind::NonReader:
        case Kind::Slowloris:
        case Kind::Noise:
            Act(index);
            break;
        case Kind::HalfOpen: {
            const timecheck::ProbeBytes probe = NextProbe(client);
            // Half a probe, then no more writes; this client gets no timer and waits for the
            // server to close.
            send(client.fd, probe.data(), probe.size() / 2, MSG_NOSIGNAL);
            shutdown(client.fd, SHUT_WR);
            break;
        }
        case Kind::Idle:
        case Kind::Flood:
            break;
        }
    }

    // The client's timed step: a probe, a byte, a burst, an answer given up on, or coming back.
    void Act(std::size_t index)
    {
        Client& client = clients[index];
        if (client.phase == Phase::Waiting) {
            Open(index);
            return;
        }
        // A Connecting client waits for OnConnected instead.
        if (client.phase != Phase::Open)
            return;
        const Group& group = GroupOf(client);
        switch (group.kind) {
        case Kind::Launcher:
            // Still awaiting means this is the answer-limit timer, because a complete echo would
            // have rescheduled it.
            if (client.awaitingEcho) {
                Drop(index, false); // the answer limit passed
                return;
            }
            client.probe = NextProbe(client);
            client.sentAt = Clock::now();
            client.awaitingEcho = true;
            client.echoHave = 0;
            ++ReportOf(client).probes;
            // A partial or failed send is treated as a server close.
            if (send(client.fd, client.probe.data(), client.probe.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(client.probe.size())) {
                Drop(index, true);
                return;
            }
            // Returns before the interval schedule below; TakeEcho schedules the next probe once
            // the echo is complete, replacing this timer.
            Schedule(index, client.sentAt + options.answerLimit);
            return;
        case Kind::NonReader: {
            const timecheck::ProbeBytes probe = NextProbe(client);
            // A full send buffer (EAGAIN) just skips this probe, keeping the client's pace.
            if (send(client.fd, probe.data(), probe.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
                Drop(index, true);
                return;
            }
            break;
        }
        case Kind::Slowloris:
            // A fresh probe after the previous one's last byte, or when none has gone out yet.
            if (client.probeSent == client.probe.size() || client.probeSent == 0) {
                client.probe = NextProbe(client);
                client.probeSent = 0;
            }
            // A failed send retries the same byte next interval.
            if (send(client.fd, client.probe.data() + client.probeSent, 1, MSG_NOSIGNAL) == 1)
                ++client.probeSent;
            break;
        case Kind::Noise: {
            std::uint8_t bytes[kNoiseBurst];
            for (std::uint8_t& byte : bytes)
                byte = static_cast<std::uint8_t>(noise());
            if (send(client.fd, bytes, sizeof bytes, MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
                Drop(index, true);
                return;
            }
            break;
        }
        case Kind::Idle:
        case Kind::HalfOpen:
        case Kind::Flood:
            return;
        }
        // Next step one group interval from now, for the kinds that did not return.
        Schedule(index, Clock::now() + group.interval);
    }

    // Reads until EAGAIN; end of stream or an error counts as a server close.
    void OnReadable(std::size_t index)
    {
        Client& client = clients[index];
        std::uint8_t buffer[512];
        for (;;) {
            const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                Drop(index, true);
                return;
            }
            // On EAGAIN or EINTR, stop; level-triggered epoll reports any remaining data again.
            if (n < 0)
                return;
            // Other readers discard what arrives.
            if (GroupOf(client).kind == Kind::Launcher &&
                !TakeEcho(index, buffer, static_cast<std::size_t>(n)))
                return;
        }
    }

    // A launcher's echo bytes; false when the client was dropped for them.
    bool TakeEcho(std::size_t index, const std::uint8_t* data, std::size_t size)
    {
        Client& client = clients[index];
        GroupReport& report = ReportOf(client);
        // Bytes with no probe outstanding, or beyond one echo, are wrong; overflow while awaiting
        // also counts unanswered in Drop.
        if (!client.awaitingEcho || client.echoHave + size > sizeof client.echo) {
            ++report.wrongEchoes;
            Drop(index, false);
            return false;
        }
        std::copy_n(data, size, client.echo + client.echoHave);
        client.echoHave += size;
        if (client.echoHave < sizeof client.echo)
            return true;
        client.awaitingEcho = false;
        // awaitingEcho is already cleared, so this drop does not also count unanswered.
        if (timecheck::DecodeEcho(client.echo) != client.clock) {
            ++report.wrongEchoes;
            Drop(index, false);
            return false;
        }
        ++report.answered;
        // Send to last echo byte, capped at UINT32_MAX microseconds, about 71 minutes.
        report.latenciesUs.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>(
            duration_cast<microseconds>(Clock::now() - client.sentAt).count(), UINT32_MAX)));
        Schedule(index, Clock::now() + GroupOf(client).interval);
        return true;
    }

    // Up to kFloodWrites sends per writable event, so one flooder cannot hold the loop.
    void OnWritable(std::size_t index)
    {
        Client& client = clients[index];
        for (std::size_t i = 0; i < kFloodWrites; ++i) {
            const ssize_t n = send(client.fd, floodBytes.data(), floodBytes.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN)
                    Drop(index, true);
                return;
            }
        }
    }
};

// Clients start Waiting with no socket; nothing connects until Run.
Crowd::Crowd(Options options) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.options = std::move(options);
    s.epoll = epoll_create1(EPOLL_CLOEXEC);
    s.reports.resize(s.options.groups.size());
    std::size_t total = 0;
    for (std::size_t g = 0; g < s.options.groups.size(); ++g) {
        const Group& group = s.options.groups[g];
        s.reports[g].kind = group.kind;
        for (int i = 0; i < group.clients; ++i) {
            Client client;
            client.group = g;
            // Each group has its own block of addresses: 127.network.(g*16 + a/250).(a%250 + 1).
            const int a = i % std::max(1, group.addresses);
            client.sourceAddress = htonl((127u << 24) | (std::uint32_t{s.options.network} << 16) |
                                         (static_cast<std::uint32_t>(g * 16 + a / 250) << 8) |
                                         static_cast<std::uint32_t>(a % 250 + 1));
            s.clients.push_back(client);
        }
        total += static_cast<std::size_t>(group.clients);
    }
    // One descriptor per client plus headroom for epoll and others.
    RaiseDescriptorLimit(total + 64);
    // A run of valid probes for the flooders, 16 KiB at a time.
    Client scratch;
    // The scratch client only absorbs clock values.
    for (int i = 0; i < 800; ++i) {
        const timecheck::ProbeBytes probe = s.NextProbe(scratch);
        s.floodBytes.insert(s.floodBytes.end(), probe.begin(), probe.end());
    }
}

// Closing a socket also drops it from the epoll set.
Crowd::~Crowd()
{
    for (Client& client : m_state->clients)
        if (client.fd >= 0)
            close(client.fd);
    close(m_state->epoll);
}

// May be called repeatedly; connections and timers carry over between calls.
void Crowd::Run(milliseconds duration)
{
    State& s = *m_state;
    if (!s.started) {
        // Clients start spread over the first second rather than all at once.
        s.started = true;
        // Client i of n first acts at i/n of a second: four clients at 0, 250, 500 and 750 ms.
        for (std::size_t i = 0; i < s.clients.size(); ++i)
            s.Schedule(i, Clock::now() + microseconds(1000000 * i / s.clients.size()));
    }
    const Clock::time_point end = Clock::now() + duration;
    epoll_event events[1024];
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return;
        Clock::time_point wake = end;
        if (!s.timers.empty())
            wake = std::min(wake, s.timers.top().at);
        // A wait under a millisecond truncates to 0, so the loop polls without blocking until the
        // timer is due.
        const auto wait = duration_cast<milliseconds>(wake - now).count();
        const int ready =
            epoll_wait(s.epoll, events, 1024, static_cast<int>(std::max<std::int64_t>(wait, 0)));
        for (int i = 0; i < ready; ++i) {
            const std::size_t index = events[i].data.u64 & 0xffffffffu;
            const std::uint32_t generation = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
            Client& client = s.clients[index];
            if (client.generation != generation || client.fd < 0)
                continue; // an event of a connection already dropped in this batch
            const std::uint32_t what = events[i].events;
            // During connect only completion matters; EPOLLIN alone is ignored.
            if (client.phase == Phase::Connecting) {
                if (what & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                    s.OnConnected(index);
                continue;
            }
            // A flooder also reads, so when input and writability come together it reads now and
            // writes on the next round.
            const Kind kind = s.GroupOf(client).kind;
            const bool reads = kind != Kind::NonReader && kind != Kind::HalfOpen;
            if (reads && (what & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)))
                s.OnReadable(index);
            else if (!reads && (what & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)))
                s.Drop(index, true);
            else if (kind == Kind::Flood && (what & EPOLLOUT))
                s.OnWritable(index);
        }
        // Due timers fire after the events, in time order; a timer an Act pushes fires here only
        // if already due.
        const Clock::time_point after = Clock::now();
        while (!s.timers.empty() && s.timers.top().at <= after) {
            const Timer timer = s.timers.top();
            s.timers.pop();
            // Skips timers superseded by a later Schedule.
            if (s.clients[timer.client].timerGeneration == timer.generation)
                s.Act(timer.client);
        }
    }
}

// Hands out counts since the previous call and starts new ones; openNow carries over, since it
// tracks current connections that Drop keeps decrementing.
std::vector<GroupReport> Crowd::TakeReport()
{
    std::vector<GroupReport> taken = m_state->reports;
    for (GroupReport& report : m_state->reports) {
        GroupReport fresh;
        fresh.kind = report.kind;
        fresh.openNow = report.openNow;
        report = std::move(fresh);
    }
    // The longest life counts the connections still open too.
    const Clock::time_point now = Clock::now();
    // The reset report's longestOpen starts at zero, so a still-open connection's full age counts
    // again next time.
    for (const Client& client : m_state->clients)
        if (client.phase == Phase::Open)
            taken[client.group].longestOpen =
                std::max(taken[client.group].longestOpen, duration_cast<milliseconds>(now - client.openedAt));
    return taken;
}

// Takes a copy because nth_element reorders. Rank is floor(p% of n) capped at n-1: n = 10 and p =
// 50 give the sixth smallest, p = 100 the largest.
std::uint32_t Percentile(std::vector<std::uint32_t> samples, double p)
{
    if (samples.empty())
        return 0;
    const std::size_t rank = std::min(
        samples.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank), samples.end());
    return samples[rank];
}

// Returns the soft limit in force afterwards, possibly below wanted, or 0 when it cannot be read.
std::size_t RaiseDescriptorLimit(std::size_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < wanted) {
        rlimit raised{std::max<rlim_t>(wanted, limit.rlim_cur), std::max<rlim_t>(wanted, limit.rlim_max)};
        // Beyond the hard limit only a privileged process may go; otherwise take the hard limit.
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            // Fallback: the soft limit up to the hard one.
            raised = {limit.rlim_max, limit.rlim_max};
            setrlimit(RLIMIT_NOFILE, &raised);
        }
        // Re-read, so the return reports the limit that actually applies.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace crowd
