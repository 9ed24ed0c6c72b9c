#pragma once
// What a run makes of its jobs' events, the same for the window and the console: the figures of the
// running job (worked out by the one progress calculator, ProgressMeter.h), the launcher page's start
// event (once per run), the job error box with its report to the page, and the next state when a job has
// ended. Runs on the host's thread, inside the job's synchronous hand-over; the host only formats what
// ShowJobProgress gives it.

#include "launcher/job/ProgressMeter.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>

class CActionManager;
class IActionHost;
struct JobEvent;

class CJobDisplay {
public:
    using Clock = std::function<uint64_t()>; // monotonic milliseconds

    CJobDisplay(CActionManager& manager, IActionHost& host, Clock clock = {});

    void Handle(const JobEvent& event);

private:
    void Done(int kind);
    void ShowError(const JobEvent& event);
    void SendStartEvent(int pageEvent);

    CActionManager& m_manager;
    IActionHost& m_host;
    Clock m_clock;
    // One per kind: a step inside a job (the archive check) keeps the enclosing job's meter running.
    std::map<int, CProgressMeter> m_meters;
    bool m_startEventSent = false;
};
