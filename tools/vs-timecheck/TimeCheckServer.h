#pragma once
// The publisher's time-check server: one thread, one epoll loop, any number of launcher connections.
// Every probe whose check value fits is answered with its clock reading; a probe that cannot come from a
// launcher is logged and its connection closed. The server is exposed to the internet, so nothing a
// client does may hold its resources for long: a connection is dropped when it sends no whole probe for
// the idle time (silent, or a byte at a time), sends more probes a second than a launcher ever does, or
// leaves its echoes unread; one address holds at most a set number of connections; and at its
// descriptor limit the server turns new connections away and goes on serving and sweeping the ones it has.

#include "ProbeStream.h"
#include "ServerLog.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class CTimeCheckServer {
public:
    struct Options {
        std::string bindAddress = "0.0.0.0";
        std::uint16_t port = timecheck::kDefaultPort; // 0: any free port
        // The longest a connection may go without a whole probe; a launcher sends one every 2 s.
        std::chrono::seconds idleLimit{10};
        int probesPerSecond = 4;      // more from one connection within a second: it is dropped
        std::size_t perAddress = 128; // connections one IPv4 address may hold
    };
    struct Counters {
        std::uint64_t connections = 0; // accepted
        std::uint64_t probes = 0;      // answered
        std::uint64_t refused = 0;     // probes that could not come from a launcher
        std::uint64_t droppedSilent = 0;
        std::uint64_t droppedSlow = 0;   // bytes, but no whole probe within the idle time
        std::uint64_t droppedFast = 0;   // over the probes a second
        std::uint64_t droppedUnread = 0; // echoes not taken
        std::uint64_t turnedAwayFull = 0;
        std::uint64_t turnedAwayAddress = 0;
    };

    CTimeCheckServer(Options options, CServerLog& log);
    ~CTimeCheckServer();
    CTimeCheckServer(const CTimeCheckServer&) = delete;
    CTimeCheckServer& operator=(const CTimeCheckServer&) = delete;

    // Binds and listens; false with the cause in error.
    bool Listen(std::string& error);
    std::uint16_t port() const { return m_port; }
    // Serves until SIGINT or SIGTERM (both must be blocked in every thread by the caller); returns 0, or 1
    // when the loop itself failed.
    int Run();
    const Counters& counters() const { return m_counters; }

private:
    struct Connection {
        int fd = -1;
        std::uint32_t address = 0; // the peer's IPv4 address, network order
        ProbeStream stream;
        std::vector<std::uint8_t> unsent;                   // echoes the socket has not taken yet
        std::chrono::steady_clock::time_point lastProbe;    // or the time it was accepted
        std::chrono::steady_clock::time_point blockedSince; // while waitingToWrite
        std::int64_t rateSecond = 0;                        // the second probesInSecond counts
        int probesInSecond = 0;
        bool waitingToWrite = false;
        std::list<Connection>::iterator self; // its place in m_connections, longest without a probe first
    };

    void AcceptSome();
    void Admit(int fd, std::uint32_t address);
    void TurnAway(int fd);
    void WatchListener(bool on);
    void OnReadable(Connection& connection);
    bool CountProbes(Connection& connection, std::size_t probes);
    void Flush(Connection& connection);
    void Close(Connection& connection);
    void Drop(Connection& connection, std::uint64_t& counter);
    void OnTick();
    void SweepSome();
    void LogMinute();
    void Refuse(Connection& connection, const timecheck::Probe& probe);

    Options m_options;
    CServerLog& m_log;
    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_timerFd = -1;
    int m_signalFd = -1;
    std::uint16_t m_port = 0;
    std::size_t m_connectionLimit = 0; // what the descriptor limit leaves for connections
    bool m_listening = true;           // false while accepting waits for descriptors to come free
    bool m_full = false;               // at the connection limit (logged when it starts and ends)
    std::list<Connection> m_connections;
    std::unordered_map<std::uint32_t, std::size_t> m_perAddress; // open connections by peer address
    Counters m_counters;
    Counters m_countersAMinuteAgo;
    int m_ticks = 0;
    int m_turnedAwayThisSecond = 0;
    bool m_sweepPending = false;
    std::chrono::steady_clock::time_point m_sweepCutoff;
};
