#pragma once
// The block downloader's transfer: byte ranges of the container as "path?begin=B&end=E", checked against
// the status and the announced length. Several ranges run at once, each over its own kept-alive
// connection, so that a network with a long round trip is filled by bandwidth rather than by waiting.
// With mirrors, each request runs on the host its HostPool chooses when it starts, and a failed one
// counts against that host.

#include "launcher/net/CurlSession.h"
#include "launcher/net/HostPool.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum RangedGetError {
    RANGED_OK = 0,
    RANGED_INIT_FAILED = 2001,
    RANGED_CONNECT_FAILED = 2002,
    RANGED_REQUEST_FAILED = 2003,
    RANGED_SEND_FAILED = 2005,
    RANGED_NO_RESPONSE = 2006,
    RANGED_NO_LENGTH = 2008,
    RANGED_READ_FAILED = 2009,
    RANGED_NO_STATUS = 2010,
    RANGED_TIMED_OUT = 2011,     // nothing arrived for the stall time
    RANGED_REDIRECT_LOOP = 2012, // the server redirects in a loop
    RANGED_STATUS_BASE = 3000,
    RANGED_EMPTY_LENGTH = 4002,
    RANGED_UNEXPECTED_LENGTH = 4003,
    RANGED_WRONG_LENGTH = 4004,
    RANGED_REFUSED = 4005, // the data callback refused a piece (a buffer would overflow, a write failed)
    RANGED_STOPPED = 4006, // the stop check asked for the end
    RANGED_PAUSED = 4007,  // get() only: the transfers were paused before the request ended
};

class RangedGet {
public:
    // Called with each piece and the count of body bytes received so far; false stops the transfer.
    using DataFunction = std::function<bool(const char* data, size_t size, uint64_t received)>;
    // Called once when a request has ended: 0 or an error code above, the CRC-32 of the body taken, and
    // the pool's index of the host that answered.
    using DoneFunction = std::function<void(int code, uint32_t crc32, int host)>;

    // host: "host", "host:port", optionally with "http://" or "https://". port: plain http's port for a
    // host without one; a host of another scheme without a port goes to its scheme's default port.
    // connections: how many requests run at once.
    RangedGet(const QString& host, uint16_t port, int connections = 1);
    // The same over every host of the pool, with up to `connections` requests at once on each.
    RangedGet(std::shared_ptr<HostPool> hosts, uint16_t port, int connections);
    ~RangedGet();
    RangedGet(const RangedGet&) = delete;
    RangedGet& operator=(const RangedGet&) = delete;

    // Queues length bytes from first, to start no sooner than `delay` from now (a retry's pause). Requests
    // start in the order they were queued, as soon as each is due and a host has a free connection; the
    // hosts in `avoid` (those the request failed on) only when every other one waits out a back-off.
    void add(const QString& path, uint64_t first, uint64_t length, DataFunction data, DoneFunction done,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0), HostPool::HostSet avoid = 0);
    // Runs until every request has ended, those that done functions queue included, or until stop().
    void run();
    // Called from a data or done function: run() returns soon; requests still open end without their
    // done function.
    void stop() { m_stopped = true; }
    // Asked while requests run, also while nothing arrives: true stops them as stop() does. get() then
    // gives RANGED_STOPPED.
    void setStopCheck(std::function<bool()> stopRequested);
    // Whether the last run() returned because the transfers were paused or the cap was changed
    // (TransferGate.h): every request still open then ended without its done function, its connection
    // closed, and what their data functions took is kept.
    bool paused() const { return m_paused; }

    // One request run to its end. 0, or an error code above; crc32 is the body's CRC-32 on success. After
    // RANGED_PAUSED the request is asked again from its first byte.
    int get(const QString& path, uint64_t first, uint64_t length, const DataFunction& data,
            uint32_t* crc32 = nullptr);
    // get() up to `attempts` times while it fails on the connection rather than on the server's answer,
    // with the pool's back-off pauses between (a stop ends them). With mirrors, any failure of a host's
    // answer moves the request to another host, and every host is asked before it fails.
    // host: the one whose answer ended it (-1 when none answered).
    int getRetrying(const QString& path, uint64_t first, uint64_t length, const DataFunction& data,
                    int attempts, int* host = nullptr);
    // The same bytes from every host in use, asked at once, each on that host only: by host, 0 and the
    // bytes, or the error code (RANGED_STOPPED for a host left out or one that had not answered two
    // seconds after the first answer; RANGED_PAUSED when the transfers were paused before it ended).
    struct HostAnswer {
        int code = RANGED_STOPPED;
        QByteArray bytes;
    };
    std::vector<HostAnswer> getFromEach(const QString& path, uint64_t first, uint64_t length);
    // Whether a code is a failure of the connection (refused, broken off, no answer, a stall), which a
    // later attempt may not meet.
    static bool IsConnectionFailure(int code);
    // A code in words ("the server did not answer", "HTTP 404", ...).
    static QString Describe(int code);
    HostPool& hosts() const { return *m_hosts; }

private:
    struct Request;
    // get() on a host the pool chooses outside `avoid`; host: the one that answered (-1 when none did).
    int getOn(const QString& path, uint64_t first, uint64_t length, const DataFunction& data,
              HostPool::HostSet avoid, int* host, uint32_t* crc32 = nullptr);
    // A request to queue; none of the hosts in `exclude` ever takes it.
    std::unique_ptr<Request> makeRequest(const QString& path, uint64_t first, uint64_t length,
                                         DataFunction data, DoneFunction done,
                                         std::chrono::milliseconds delay, HostPool::HostSet avoid,
                                         HostPool::HostSet exclude = 0) const;
    void start(std::unique_ptr<Request> request, CurlSession* session);
    // Starts the queued requests that are due while connections are free; the time until the next
    // queued one is due (zero when none waits).
    std::chrono::milliseconds startDue();
    void finish(CURL* handle, CURLcode rc);

    std::shared_ptr<HostPool> m_hosts;
    std::vector<QString> m_bases; // by host
    int m_connectionsPerHost = 1;
    CURLM* m_multi = nullptr;
    std::vector<std::unique_ptr<CurlSession>> m_sessions;
    std::vector<CurlSession*> m_idle;
    std::deque<std::unique_ptr<Request>> m_queue;
    std::vector<std::unique_ptr<Request>> m_active;
    bool m_stopped = false;
    // getFromEach: when run() ends, the hosts that have not answered by then left out of the comparison.
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    static constexpr std::chrono::seconds kOthersWait{2};
    std::function<bool()> m_stopRequested;
    bool m_paused = false;
};
