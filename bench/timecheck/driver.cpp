// Load driver for vs-timecheck: opens many concurrent connections on loopback, sends each one's probes
// back to back (the next as soon as the echo is in) for a fixed number of rounds, checks every echo, and
// reports probes per second and the server's memory.
// Usage: bench_timecheck PORT SERVER_PID [CLIENTS] [ROUNDS] [TIME_LIMIT_S]

#include "ProcessFigures.h"
#include "launcher/net/TimeCheckProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono;

namespace {

// Per-connection state. `round` counts the echoes received so far. `clock` is the value the
// current probe's echo must decode to. `echo` and `have` build up an echo that may arrive over
// several reads.
struct Client {
    int fd = -1;
    bool connected = false;
    int round = 0;
    std::int64_t clock = 0;
    std::uint8_t echo[timecheck::kEchoSize] = {};
    std::size_t have = 0;
};

// The expected value is built from the descriptor and the round, so it differs by client and by
// round. For example, fd 7 in round 3 gives 7 * 1000003 + 3 = 7000024. Resetting `have` first
// makes the next echo fill the buffer from the start. A short write counts as failure, and
// MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
bool SendProbe(Client& client, std::uint32_t r)
{
    client.clock = static_cast<std::int64_t>(client.fd) * 1000003 + client.round;
    const auto bytes = timecheck::EncodeProbe(
        {timecheck::CheckValue(static_cast<std::uint32_t>(client.round), r),
         static_cast<std::uint32_t>(client.round),
         static_cast<std::uint32_t>(client.fd) % timecheck::kSessionKeyLimit, client.clock});
    client.have = 0;
    return send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT SERVER_PID [CLIENTS] [ROUNDS] [TIME_LIMIT_S]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int serverPid = std::atoi(argv[2]);
    const int clients = argc > 3 ? std::atoi(argv[3]) : 10000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 20;
    const int timeLimit = argc > 5 ? std::atoi(argv[5]) : 120;
    constexpr int kConnectingAtOnce = 512; // stays below the listen backlog

    // The soft descriptor limit is raised to the hard one so that thousands of sockets (10000 by
    // default) can be open at once. The results are not checked, so sockets past the limit just
    // count as failed.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int epoll = epoll_create1(0);
    // The vector is sized once and never grows, because epoll's data.ptr holds pointers into it.
    std::vector<Client> all(static_cast<std::size_t>(clients));
    const auto start = steady_clock::now();
    const auto deadline = start + seconds(timeLimit);
    int opened = 0, connecting = 0, connectedCount = 0, done = 0, failed = 0;
    long long echoesRight = 0, echoesWrong = 0;
    long serverRssAllConnected = -1;
    steady_clock::time_point allConnectedAt{};
    epoll_event events[1024];

    // The loop ends when every client is finished or failed, or at the time limit. Clients still
    // mid-round at the deadline count as neither.
    while (done + failed < clients && steady_clock::now() < deadline) {
        // The driver refills up to 512 connections in flight on each pass, and opens more as
        // earlier ones complete.
        while (opened < clients && connecting < kConnectingAtOnce) {
            Client& client = all[static_cast<std::size_t>(opened++)];
            client.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const int on = 1;
            // TCP_NODELAY sends each small probe at once instead of holding it back to join later
            // data.
            setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // A nonblocking connect normally fails with EINPROGRESS, and its completion shows up
            // later as EPOLLOUT.
            if (client.fd < 0 ||
                (connect(client.fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 &&
                 errno != EINPROGRESS)) {
                ++failed;
                continue;
            }
            epoll_event event{};
            event.events = EPOLLOUT | EPOLLIN;
            event.data.ptr = &client;
            epoll_ctl(epoll, EPOLL_CTL_ADD, client.fd, &event);
            ++connecting;
        }
        // The 100 ms timeout brings the loop back to open more connections and check the deadline
        // even when no socket is ready.
        const int ready = epoll_wait(epoll, events, 1024, 100);
        for (int i = 0; i < ready; ++i) {
            Client& client = *static_cast<Client*>(events[i].data.ptr);
            // An error or hangup fails the client whether it was still connecting or already
            // probing.
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                if (!client.connected)
                    --connecting;
                ++failed;
                close(client.fd);
                continue;
            }
            if (!client.connected) {
                if (!(events[i].events & EPOLLOUT))
                    continue;
                client.connected = true;
                --connecting;
                // Time and server RSS are taken once, when the last client connects. This is the
                // "all connected" figure in the report.
                if (++connectedCount == clients) {
                    allConnectedAt = steady_clock::now();
                    serverRssAllConnected = StatusKiB(serverPid, "VmRSS");
                }
                // The socket drops EPOLLOUT, because a writable socket would otherwise wake the
                // level-triggered loop on every pass.
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.ptr = &client;
                epoll_ctl(epoll, EPOLL_CTL_MOD, client.fd, &event);
                if (!SendProbe(client, static_cast<std::uint32_t>(opened) % timecheck::kRandomBound)) {
                    ++failed;
                    close(client.fd);
                }
                continue;
            }
            // Reading at most the rest of the echo buffer assembles a split echo across events and
            // never consumes bytes beyond this echo.
            const ssize_t n = recv(client.fd, client.echo + client.have, sizeof client.echo - client.have, 0);
            // A return of 0 means the server closed the connection. EAGAIN is only a wakeup with
            // nothing to read.
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN)
                    continue;
                ++failed;
                close(client.fd);
                continue;
            }
            client.have += static_cast<std::size_t>(n);
            if (client.have < timecheck::kEchoSize)
                continue;
            if (timecheck::DecodeEcho(client.echo) == client.clock)
                ++echoesRight;
            else
                ++echoesWrong;
            // After `rounds` echoes the client is done. It stays open and registered but sends
            // nothing more.
            if (++client.round == rounds) {
                ++done;
                continue; // kept open: every client stays connected until the end
            }
            // For example, round 2 gives 15838 % kRandomBound.
            if (!SendProbe(client,
                           static_cast<std::uint32_t>(client.round * 7919) % timecheck::kRandomBound)) {
                ++failed;
                close(client.fd);
            }
        }
    }
    const double elapsed = duration<double>(steady_clock::now() - start).count();
    // This figure is 0 when not every client connected.
    const double loaded = allConnectedAt == steady_clock::time_point{}
                              ? 0
                              : duration<double>(steady_clock::now() - allConnectedAt).count();
    // VmHWM is the server's peak RSS. It reads -1 when the server is gone, which fails the check
    // below.
    const long serverPeak = StatusKiB(serverPid, "VmHWM");
    // With the defaults this is 10000 * 20 = 200000 echoes.
    const long long expected = static_cast<long long>(clients) * rounds;
    std::printf("clients %d, connected %d, finished %d, failed %d, rounds %d\n", clients, connectedCount,
                done, failed, rounds);
    std::printf("echoes right %lld of %lld, wrong %lld\n", echoesRight, expected, echoesWrong);
    std::printf("elapsed %.2f s (after all connected %.2f s), %.0f probes/s\n", elapsed, loaded,
                elapsed > 0 ? echoesRight / elapsed : 0.0);
    std::printf("server RSS with all connected %.1f MiB, peak %.1f MiB\n", serverRssAllConnected / 1024.0,
                serverPeak / 1024.0);
    for (Client& client : all)
        if (client.fd >= 0)
            close(client.fd);
    // StatusKiB gives KiB, so 64 * 1024 is 64 MiB.
    const bool ok = echoesRight == expected && echoesWrong == 0 && failed == 0 && serverPeak >= 0 &&
                    serverPeak < 64 * 1024;
    std::printf("%s\n", ok ? "PASS: every client served, every echo right, server RSS under 64 MiB" : "FAIL");
    return ok ? 0 : 1;
}
