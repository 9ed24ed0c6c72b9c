#include "ConsoleProgress.h"

#include "launcher/action/ActionHost.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferCounters.h"
#include "platform/SystemInfo.h"

namespace {

uint64_t received()
{
    return transferCounters().received.load();
}

QString speedText(const ConsoleProgress::JobView& view)
{
    if (view.elapsedMs < 500)
        return {};
    return FormatBytes(view.received * 1000 / view.elapsedMs) + QStringLiteral("/s");
}

} // namespace

ConsoleProgress::ConsoleProgress(std::FILE* out)
    : m_bar(out), m_runStartMs(platform::tickCount()), m_receivedAtRunStart(received())
{
}

int ConsoleProgress::Percent(const JobView& view)
{
    if (view.finished)
        return 100;
    if (view.total == 0)
        return 0;
    return static_cast<int>(std::min(view.done, view.total) * 100 / view.total);
}

QString ConsoleProgress::Describe(const JobView& view)
{
    QStringList parts;
    switch (view.message) {
    case WM_WORK_DOWNLOAD: {
        parts << QStringLiteral("download")
              << FormatBytes(view.done) + QStringLiteral(" of ") + FormatBytes(view.total);
        const QString speed = speedText(view);
        if (view.finished) {
            parts << QStringLiteral("%1 fetched in %2")
                         .arg(FormatBytes(view.received), FormatDuration(view.elapsedMs));
            return parts.join(QStringLiteral("  "));
        }
        if (!speed.isEmpty()) {
            parts << speed;
            const uint64_t perSecond = view.received * 1000 / view.elapsedMs;
            if (perSecond > 0 && view.total > view.done)
                parts << FormatDuration((view.total - view.done) * 1000 / perSecond) +
                             QStringLiteral(" left");
        }
        break;
    }
    case WM_WORK_PATCH:
        parts << QStringLiteral("patch");
        if (view.total == 0) {
            if (view.finished)
                parts << QStringLiteral("up to date");
            return parts.join(QStringLiteral("  "));
        }
        parts << FormatBytes(view.finished ? view.total : view.done) + QStringLiteral(" of ") +
                     FormatBytes(view.total);
        if (view.finished)
            return parts.join(QStringLiteral("  ")) + QStringLiteral("  in ") +
                   FormatDuration(view.elapsedMs);
        break;
    case WM_WORK_FILECHECK:
        if (view.total == 0)
            return QStringLiteral("archive check");
        parts << QStringLiteral("archive check")
              << QStringLiteral("%1 of %2 archives")
                     .arg(view.finished ? view.total : view.done)
                     .arg(view.total);
        if (view.finished)
            return parts.join(QStringLiteral("  ")) + QStringLiteral("  in ") +
                   FormatDuration(view.elapsedMs);
        break;
    case WM_WORK_UNINSTALL:
        parts
            << QStringLiteral("uninstall")
            << QStringLiteral("%1 of %2 entries").arg(view.finished ? view.total : view.done).arg(view.total);
        break;
    default:
        return {};
    }
    if (!view.item.isEmpty() && !view.finished)
        parts << view.item;
    return parts.join(QStringLiteral("  "));
}

void ConsoleProgress::beginJob(int message)
{
    breakLine();
    m_view = JobView{};
    m_view.message = message;
    m_jobStartMs = platform::tickCount();
    m_receivedAtJobStart = received();
    m_checkSeen = false;
    m_open = true;
}

void ConsoleProgress::show(int message, const CWorkProgress& progress)
{
    const int phase = progress.Phase();
    if (phase != PHASE_READY && phase != PHASE_RUNNING && phase != PHASE_DONE)
        return;
    // The archive check runs inside the patch job and hands the record back to it when it ends.
    if (m_open && m_view.message == WM_WORK_FILECHECK && message == WM_WORK_PATCH) {
        breakLine();
        m_view = m_outer; // the patch job goes on where it was before the check
        m_jobStartMs = m_outerStartMs;
        m_receivedAtJobStart = m_outerReceived;
        m_open = true;
    } else if (m_open && m_view.message == WM_WORK_PATCH && message == WM_WORK_FILECHECK) {
        m_outer = m_view;
        m_outerStartMs = m_jobStartMs;
        m_outerReceived = m_receivedAtJobStart;
        beginJob(message);
    } else if (!m_open || message != m_view.message) {
        beginJob(message);
    }
    // A job's first message may still carry the previous job's figures: only what the job has set is
    // read (the patch job's total at its start, the check's count once it runs).
    const bool starting = phase == PHASE_READY;
    switch (message) {
    case WM_WORK_FILECHECK:
        if (phase == PHASE_RUNNING) {
            m_view.total = progress.JobTotal();
            m_view.done = m_checkSeen ? progress.ItemDone() + 1 : 0;
            m_checkSeen = true;
        }
        break;
    case WM_WORK_PATCH:
        if (starting) {
            m_view.total = progress.JobTotal();
            m_staleDone = progress.JobDone();
        } else if (phase == PHASE_RUNNING && progress.JobDone() != m_staleDone) {
            m_view.done = progress.JobDone();
            m_staleDone = UINT64_MAX;
        }
        break;
    default:
        m_view.total = progress.JobTotal();
        m_view.done = starting ? 0 : progress.JobDone();
        break;
    }
    const QString item = starting || message == WM_WORK_FILECHECK ? QString() : progress.ItemName();
    if (message == WM_WORK_PATCH && item.endsWith(QLatin1String(".JRP"), Qt::CaseInsensitive) &&
        !m_patches.contains(item))
        m_patches << item;
    m_view.item = item;
    m_view.elapsedMs = platform::tickCount() - m_jobStartMs;
    m_view.received = received() - m_receivedAtJobStart;
    m_view.finished = phase == PHASE_DONE;
    draw(m_view.finished);
    if (m_view.finished) {
        m_bar.finishLine();
        m_open = false;
    }
}

void ConsoleProgress::draw(bool force)
{
    m_bar.update(Percent(m_view), Describe(m_view), force);
}

void ConsoleProgress::breakLine()
{
    if (m_open && m_view.message == WM_WORK_FILECHECK) {
        // The check has no end message of its own: its last line shows what it went through.
        m_archivesChecked += m_view.total;
        m_view.finished = true;
        m_view.elapsedMs = platform::tickCount() - m_jobStartMs;
        draw(true);
    }
    m_bar.finishLine();
    m_open = false;
}

QString ConsoleProgress::summary() const
{
    QStringList parts;
    parts << QStringLiteral("%1 downloaded").arg(FormatBytes(received() - m_receivedAtRunStart));
    if (!m_patches.isEmpty())
        parts << QStringLiteral("%1 patch%2 applied")
                     .arg(m_patches.size())
                     .arg(m_patches.size() == 1 ? "" : "es");
    if (m_archivesChecked > 0)
        parts << QStringLiteral("%1 archives checked").arg(m_archivesChecked);
    return QStringLiteral("%1: %2").arg(FormatDuration(platform::tickCount() - m_runStartMs),
                                        parts.join(QStringLiteral(", ")));
}
