#pragma once
// A crowd of time-check clients on loopback, run by one thread over one epoll loop: launchers that probe
// as the launcher does and time every answer, and the clients an exposed server meets besides them
// (silent, slow, flooding, never reading, half-closed, sending noise). Hostile clients come back when the
// server closes them, as an attacker does. Every client binds a source address of its group in
// 127.N.0.0/16, so that the server's per-address limit sees many hosts. Used by bench/timecheck and the
// server's integration tests.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace crowd {

enum class Kind {
    Launcher,  // one probe, its echo, a pause: every answer timed and checked
    Idle,      // connects and sends nothing
    Slowloris, // a valid probe, one byte every interval
    NonReader, // valid probes every interval, never reads an echo
    HalfOpen,  // half a probe, then closes its sending side; never reads
    Noise,     // random bytes
    Flood,     // valid probes back to back, as fast as the socket takes them
};
const char* KindName(Kind kind);

struct Group {
    Kind kind = Kind::Launcher;
    int clients = 1;   // held at once
    int addresses = 1; // source addresses they share, one client after another
    // Launcher, NonReader: between probes; Slowloris: between bytes; Noise: between bursts of 1 KiB.
    std::chrono::milliseconds interval{2000};
};

struct Options {
    std::uint16_t port = 0;
    std::uint8_t network = 1; // source addresses 127.network.x.y: two crowds keep apart by it
    std::vector<Group> groups;
    std::chrono::milliseconds answerLimit{5000};   // a launcher's probe unanswered this long has failed
    std::chrono::milliseconds reconnectPause{200}; // before a closed client comes back
};

struct GroupReport {
    Kind kind = Kind::Launcher;
    std::uint64_t connected = 0;      // connections that opened
    std::uint64_t closedByServer = 0; // closed or reset by the server once open, or refused
    std::uint64_t openNow = 0;
    std::chrono::milliseconds longestOpen{0}; // the longest any connection of the group lasted
    // Launchers only.
    std::uint64_t probes = 0;
    std::uint64_t answered = 0;
    std::uint64_t wrongEchoes = 0;
    std::uint64_t unanswered = 0;           // timed out, or the connection closed while the probe waited
    std::vector<std::uint32_t> latenciesUs; // of every answered probe
};

class Crowd {
public:
    explicit Crowd(Options options);
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // Runs the crowd for the time given (again and again: connections stay between runs).
    void Run(std::chrono::milliseconds duration);
    // What each group saw since the last call; its figures start again from zero.
    std::vector<GroupReport> TakeReport();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The percentile p (0 to 100) of the samples; 0 when there are none.
std::uint32_t Percentile(std::vector<std::uint32_t> samples, double p);

// Raises this process's descriptor limit to at least the number given where it may; gives the limit.
std::size_t RaiseDescriptorLimit(std::size_t wanted);

} // namespace crowd
