#pragma once
// What a run shows of its jobs' events, the same for the window and the console: the figures of the
// running job (worked out by the one progress calculator, ProgressMeter.h), the launcher page's start
// event (once per run), and the job error box with its report to the page. Runs on the run's thread, where
// the job's events are handed over (CJobHandOver); the view only formats what ShowJobProgress gives it.

#include "launcher/job/ProgressMeter.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>

class CPlayerLanguage;
class IRunView;
struct JobEvent;

class CJobDisplay {
public:
    using Clock = std::function<uint64_t()>; // monotonic milliseconds

    // failureReportUrl: where a failed job is reported; empty: nowhere. installFolder: the game's, whose
    // version a report names; sessionId: the run's, which the page hears with every event; language: the
    // run's, the one an error's report to the page is worded in.
    CJobDisplay(QString failureReportUrl, QString installFolder, QString sessionId,
                const CPlayerLanguage& language, Clock clock = {});

    void Handle(const JobEvent& event, IRunView& view);
    // The player's pause of the running job begins or ends: the time it is held is no part of its pace.
    void Hold(bool held);

private:
    void ShowError(const JobEvent& event, IRunView& view);
    void SendStartEvent(int pageEvent, IRunView& view);

    QString m_failureReportUrl;
    QString m_installFolder;
    QString m_sessionId;
    const CPlayerLanguage& m_language;
    Clock m_clock;
    // One per kind: a step inside a job (the archive check) keeps the enclosing job's meter running.
    std::map<int, CProgressMeter> m_meters;
    bool m_startEventSent = false;
    uint64_t m_runStartMs = 0; // the first event of the run's jobs: how long a failed one had been at it
};
