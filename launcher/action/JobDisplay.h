#pragma once
// What the player sees of a running job, worked out from the progress record the same way for the
// window and for the console: percentage, sizes, speed, remaining time, the page's start events, the
// job error box, and the next state when a job has ended. Runs on the host's thread, inside the
// synchronous work message.

#include <QString>
#include <cstdint>
#include <functional>

class CActionManager;
class CWorkProgress;
class IActionHost;

struct JobDisplayState {
    int message = 0;       // the work message last shown
    int percent = 0;       // 0..100
    QString caption;       // "Remaining Time : " in the interface language
    QString percentText;   // "42%"
    QString statusText;    // "12.00MB / 100.00MB (1.50MB / s)"
    QString remainingText; // "00:01:02"
    QString itemName;
};

class CJobDisplay {
public:
    struct Clock {
        std::function<uint64_t()> tickMs;     // monotonic milliseconds
        std::function<int64_t()> wallSeconds; // seconds since 1970
    };

    CJobDisplay(CActionManager& manager, IActionHost& host, Clock clock = {});

    // One work message (1225, 1227-1230) with its record.
    void Handle(int message, CWorkProgress& progress);
    const JobDisplayState& State() const { return m_state; }

    static QString FormatRemaining(uint64_t seconds);
    static QString FormatSize(uint64_t bytes); // "%.2fGB" above 1 GiB, else "%.2fMB"

private:
    void Begin(int message, CWorkProgress& progress);
    void Progress(int message, CWorkProgress& progress);
    void Done(int message);
    void ShowError(CWorkProgress& progress);
    void SendStartEvent(CWorkProgress& progress);
    uint64_t DoneBytes(int message, const CWorkProgress& progress) const;

    CActionManager& m_manager;
    IActionHost& m_host;
    Clock m_clock;
    JobDisplayState m_state;
    int64_t m_startTime = 0;
    uint64_t m_startTick = 0;
    uint64_t m_lastUpdateTick = 0;
    uint64_t m_startBytes = 0;
    QString m_speedText;
};
