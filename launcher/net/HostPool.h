#pragma once
// The hosts a job may fetch its files from: the content host Config.ini names and its mirrors, which serve
// the same files. Every request asks the pool which host to use: one that has not failed lately, with the
// fewest requests running on it, so that a job's requests spread over every host that answers. A host
// that failed is left out for a back-off that grows with its failures in a row (RetryBackoff's pauses);
// when every host waits out one, the one whose back-off ends first is chosen, after its wait. A request
// the host answered in full ends its run of failures. Any thread.

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

class HostPool {
public:
    // A set of hosts by index: bit i stands for host i.
    using HostSet = uint32_t;
    static constexpr int kMaxHosts = 32;

    // hosts: host settings (Endpoint.h), the main one first; empty ones and repeats are left out, and
    // those beyond kMaxHosts. backoffSteps: how many growing pauses a host's failures in a row run through
    // (the last one repeats), as RetryBackoff's retries.
    explicit HostPool(const QStringList& hosts, int backoffSteps = 3);

    int size() const { return static_cast<int>(m_hosts.size()); }
    const QString& host(int index) const { return m_hosts[static_cast<size_t>(index)].setting; }
    // The hosts still in use: every one but those left out.
    HostSet all() const { return (size() >= 32 ? ~HostSet{0} : (HostSet{1} << size()) - 1) & ~m_leftOut; }
    // Whether a set holds every host still in use.
    bool covers(HostSet set) const { return (set & all()) == all(); }
    static HostSet bit(int index) { return HostSet{1} << index; }

    struct Choice {
        // -1: none is left, or every host that may be asked runs perHostLimit requests or waits out a
        // back-off while one that answers runs its limit (a request of it ends sooner than a back-off).
        int host = -1;
        std::chrono::milliseconds wait{0}; // how long the host's back-off still runs: ask it after that
    };
    // avoid: hosts the request already failed on, chosen only when every other one waits out a back-off;
    // exclude: hosts never to ask. perHostLimit: requests one host runs at once (0: no limit).
    Choice choose(HostSet avoid = 0, HostSet exclude = 0, int perHostLimit = 0) const;
    // A request runs on the host from started() to ended().
    void started(int host);
    void ended(int host);
    // why: the failure in words, naming the host, kept for failures(). A failure while the host's back-off
    // still runs (another request of the same outage) does not lengthen it.
    void failed(int host, const QString& why);
    void served(int host);
    // A host that serves something the others do not (a mirror still on the previous release) is never
    // chosen again by this pool; why names it for failures(). The last host in use stays (false).
    bool leaveOut(int host, const QString& why);
    // The last failure of every host that has failed, in the pool's order, joined by "; ".
    QString failures() const;

private:
    struct Host {
        QString setting;
        int running = 0;
        int failuresInRow = 0;
        std::chrono::steady_clock::time_point backoffEnd{};
        QString lastFailure;
    };
    int m_backoffSteps;
    std::atomic<HostSet> m_leftOut{0};
    mutable std::mutex m_mutex;
    std::vector<Host> m_hosts;
};

// Whether a mirror's host setting may be used: http or https (none given is http), a host name, and no
// user name, query or fragment. The reason in words when not; empty when it may.
QString CheckMirrorSetting(const QString& host);
