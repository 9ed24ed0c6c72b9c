#pragma once
// The background server time check: while the main window is open, each of two threads keeps one TCP
// connection to a time-check server and sends it a probe every two seconds; the server echoes the probe's
// clock reading and the thread measures the round trip, which only feeds the next probe. Everything the
// threads report goes to the log; the player never sees the time check.

#include "launcher/net/TimeCheckProbe.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CINIConfig;

struct TimeCheckServer {
    QString address; // a host name or a dotted IPv4 address; both go through the host lookup
    std::uint16_t port = timecheck::kDefaultPort;
    std::chrono::milliseconds socketTimeout{5000}; // connect, send and receive
    QString logPrefix;                             // put before every log line of the thread
};

// Thread A talks to a host name, thread B to a dotted address with a shorter time-out and the prefix "02 ".
struct TimeCheckServers {
    TimeCheckServer named;
    TimeCheckServer dotted;
};

// DefaultService.ini, section "TIMECHECK": "HOST_TEST", "HOST_LIVE", "IP_TEST", "IP_LIVE" and "PORT".
// The beta flag picks the test servers. A missing file, key or blank value gives the built-in default.
TimeCheckServers ReadTimeCheckServers(const CINIConfig& defaultService, bool beta);

// Milliseconds since the program started.
std::int64_t ProcessClockMs();

struct TimeCheckShared;

class CTimeCheck {
public:
    struct Options {
        std::chrono::milliseconds retryWait{3000};     // between two connection attempts
        std::chrono::milliseconds probeInterval{2000}; // between two probes
        std::function<std::int64_t()> clock = ProcessClockMs;
        std::function<void(const QString&)> log;   // empty: the launcher's log
        std::atomic<int>* quitFlag = nullptr;      // null: a flag of the check's own
        std::chrono::milliseconds joinLimit{1000}; // how long a stop waits for the threads to end
    };
    // The name every time-check thread carries (thread B's ends in "02"), for debuggers and tests.
    static constexpr const char* kThreadName = "timecheck";

    CTimeCheck();
    explicit CTimeCheck(Options options);
    ~CTimeCheck(); // stops as StopTimeCheck does

    CTimeCheck(const CTimeCheck&) = delete;
    CTimeCheck& operator=(const CTimeCheck&) = delete;

    // Starts one thread for the server; sessionKey is the window's random key (0 to 32767).
    void Start(const TimeCheckServer& server, int sessionKey);
    void Start(const TimeCheckServers& servers, int sessionKey);
    // Sets the quit flag, wakes the threads from their waits and socket operations and joins them, which
    // takes milliseconds. Only a thread still inside the system's host lookup, which cannot be woken,
    // outlasts the join limit; it is then left to end on its own, touching nothing but state it shares
    // ownership of. Safe from any thread but a time-check thread, and more than once.
    void StopTimeCheck();
    // True once every started thread has ended, within the time given.
    bool WaitEnded(std::chrono::milliseconds limit);

private:
    std::shared_ptr<TimeCheckShared> m_shared;
    std::mutex m_threadsLock;
    std::vector<std::thread> m_threads;
};
