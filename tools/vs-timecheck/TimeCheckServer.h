#pragma once
// The publisher's time-check server: one thread, one epoll loop, any number of launcher connections.
// Every probe whose check value fits is answered with its clock reading; a probe that cannot come from a
// launcher is logged and its connection closed. Connections that stay silent for the idle time, or that
// stop reading their echoes, are closed so that they cannot hold resources. At its descriptor limit the
// server turns new connections away and goes on serving and sweeping the ones it has.

#include "ProbeStream.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

class CTimeCheckServer {
public:
    struct Options {
        std::string bindAddress = "0.0.0.0";
        std::uint16_t port = timecheck::kDefaultPort; // 0: any free port
        std::chrono::seconds idleLimit{30};
        std::FILE* log = stderr;
    };
    struct Counters {
        std::uint64_t connections = 0; // accepted
        std::uint64_t probes = 0;      // answered
        std::uint64_t refused = 0;     // probes that could not come from a launcher
        std::uint64_t dropped = 0;     // closed for silence or unread echoes
        std::uint64_t turnedAway = 0;  // closed as soon as accepted: the server was full
    };

    explicit CTimeCheckServer(Options options);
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
        ProbeStream stream;
        std::vector<std::uint8_t> unsent; // echoes the socket has not taken yet
        std::chrono::steady_clock::time_point lastHeard;
        bool waitingToWrite = false;
        std::list<Connection>::iterator self; // its place in m_connections, least recently heard first
    };

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AcceptSome();
    void TurnAway(int fd);
    void WatchListener(bool on);
    void OnReadable(Connection& connection);
    void Flush(Connection& connection);
    void Close(Connection& connection);
    void OnTick();
    void Refuse(Connection& connection, const timecheck::Probe& probe);

    Options m_options;
    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_timerFd = -1;
    int m_signalFd = -1;
    std::uint16_t m_port = 0;
    std::size_t m_connectionLimit = 0; // what the descriptor limit leaves for connections
    bool m_listening = true;           // false while accepting waits for descriptors to come free
    bool m_full = false;               // at the connection limit (logged when it starts and ends)
    std::list<Connection> m_connections;
    Counters m_counters;
    int m_refusalLinesThisSecond = 0;
    std::uint64_t m_refusalsNotLogged = 0;
};
