/*
 * Drives one run. The single-shot step timer calls the state machine's OnStep on the run's thread.
 * The worker's events pass through the hand-over to the display and to JobEnded, and closing tells
 * the view to end the run. While the start's cadence holds, each step that arms the next one
 * schedules it from when the last step was due rather than from now. Detach lets a waiting worker
 * go before the worker thread is killed.
 */
#include "launcher/action/LauncherRun.h"

#include "launcher/base/LogFile.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TimeCheck.h"
#include "launcher/net/TransferGate.h"

#include <QThread>
#include <algorithm>
#include <ctime>
#include <random>
#include <unistd.h>

CLauncherRun::CLauncherRun(RunOptions options)
    : m_options(std::move(options)),
      m_started(m_options.startedAt.value_or(std::chrono::steady_clock::now())),
      m_handOver(&m_thread, [this](const JobEvent& event) { HandleJobEvent(event); }),
      m_language(m_options.language), m_display(m_options.service.failureReportUrl, m_options.installFolder,
                                                m_options.sessionId, m_language, m_options.clock),
      m_manager(*this, m_options.jobs)
{
    // Without a shared tally the run makes its own, so Fetched() always has one to return.
    if (!m_options.fetched)
        m_options.fetched = std::make_shared<CFetchTally>();
    m_manager.SetRequiredDataSource(m_options.requiredData);
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(m_options.stepIntervalMs);
    QObject::connect(&m_stepTimer, &QTimer::timeout, &m_thread, [this] {
        if (m_closing)
            return;
        m_inStep = true;
        // The due time before the step: if the step armed the next one, ArmStepTimer has moved it,
        // and the comparison below sees the change.
        const std::optional<std::chrono::steady_clock::time_point> due = m_cadenceDue;
        m_manager.OnStep();
        m_inStep = false;
        // A step that armed no next step has handed over to a job: the cadence ends with it.
        if (m_cadenceDue == due)
            m_cadenceDue.reset();
    });
}

CLauncherRun::~CLauncherRun()
{
    Detach();
}

void CLauncherRun::Detach()
{
    // A worker waiting for the run's thread is let go before the state machine ends it.
    m_handOver.Shutdown();
    m_stepTimer.stop();
    m_manager.Worker().KillThread();
    m_timeCheck.reset();
    m_view = nullptr;
}

void CLauncherRun::Start()
{
    if (m_options.timeCheck)
        StartTimeCheck();
    if (!m_options.startedAt) {
        m_stepTimer.start(m_options.stepIntervalMs);
        return;
    }
    // The first due time counts from the program's start, so time already spent in start-up comes
    // off the first wait.
    StartStepTimerFor(*m_options.startedAt + std::chrono::milliseconds(m_options.stepIntervalMs));
}

void CLauncherRun::StartStepTimerFor(std::chrono::steady_clock::time_point due)
{
    m_cadenceDue = due;
    // Rounded up and floored at zero, so a due time already past fires at once.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    m_stepTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

int64_t CLauncherRun::SecondsSinceStart() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_started)
        .count();
}

void CLauncherRun::ArmStepTimer()
{
    // From another thread the timer is restarted on the run's thread with the plain interval,
    // outside any cadence.
    if (QThread::currentThread() != m_thread.thread()) {
        QMetaObject::invokeMethod(
            &m_thread, [this] { m_stepTimer.start(m_options.stepIntervalMs); }, Qt::QueuedConnection);
        return;
    }
    // For example, with the step due at 1000 ms and an interval of 1000 ms, the next step is due
    // at 2000 ms even when this one ended at 1400 ms, so the wait is 600 ms.
    if (m_inStep && m_cadenceDue) {
        StartStepTimerFor(*m_cadenceDue + std::chrono::milliseconds(m_options.stepIntervalMs));
        return;
    }
    m_stepTimer.start(m_options.stepIntervalMs);
}

void CLauncherRun::CloseLauncher()
{
    // Set first, so a timer tick that comes afterwards runs no step.
    m_closing = true;
    StopTimeCheck();
    if (m_view != nullptr)
        m_view->EndRun(0);
}

void CLauncherRun::StartTimeCheck()
{
    if (m_timeCheck)
        return; // started once per launcher run, never again
    // Seeded from the clock and the process id; the key falls in 0 to kSessionKeyLimit - 1.
    std::mt19937 random(static_cast<std::uint32_t>(std::time(nullptr) + getpid()));
    const int sessionKey = std::uniform_int_distribution<int>(0, timecheck::kSessionKeyLimit - 1)(random);
    LogWrite(QStringLiteral("s key : %1").arg(sessionKey));
    m_timeCheck = std::make_unique<CTimeCheck>();
    m_timeCheck->Start(m_options.service.timeCheck, sessionKey);
}

// Closing must not wait for a server that does not answer: the threads are woken from their waits and
// joined here, so none outlives the run.
void CLauncherRun::Pause()
{
    PauseTransfers();
    HoldDisplay(true);
}

void CLauncherRun::Resume()
{
    ResumeTransfers();
    HoldDisplay(false);
}

// The figures live on the run's thread, as do the job events that update them.
void CLauncherRun::HoldDisplay(bool held)
{
    if (QThread::currentThread() != m_thread.thread()) {
        QMetaObject::invokeMethod(
            &m_thread, [this, held] { m_display.Hold(held); }, Qt::QueuedConnection);
        return;
    }
    m_display.Hold(held);
}

bool CLauncherRun::IsPaused() const
{
    return TransfersPaused();
}

void CLauncherRun::StopTimeCheck()
{
    m_timeCheckStopped = true;
    if (m_timeCheck)
        m_timeCheck->StopTimeCheck();
}

void CLauncherRun::SendJobEvent(const JobEvent& event)
{
    m_handOver.Send(event);
}

void CLauncherRun::HandleJobEvent(const JobEvent& event)
{
    if (m_view == nullptr)
        return;
    m_display.Handle(event, *m_view);
    // Only a finish moves the machine on; a failure ends at the error box.
    if (event.type == JOB_FINISHED)
        m_manager.JobEnded(event.kind);
}
