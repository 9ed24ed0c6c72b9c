/*
 * Turns each job event and its figures into one console progress line, and keeps run-wide totals
 * for the closing summary. show() copies the figures into m_view, draws the line through the
 * ProgressBar with Describe's text, and closes the line when the job finishes. A JOB_STARTED that
 * arrives while a line is open pushes the open view onto m_outer, so the inner step gets its own
 * line. After that step closes, the next event of the outer kind brings the outer view back.
 * Network bytes, distinct .JRP patch names and checked archives add up across jobs, and summary()
 * reports them with the time since construction.
 */
#include "ConsoleProgress.h"

#include "launcher/job/ProgressMeter.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferGate.h"
#include "platform/SystemInfo.h"

#include <algorithm>

ConsoleProgress::ConsoleProgress(std::FILE* out) : m_bar(out), m_runStartMs(platform::tickCount()) {}

// Builds the line's text from parts joined by two spaces. A finished download shows the bytes
// received and the elapsed time instead of speed. Speed appears only once a rate is known, the cap
// only when it is nonzero, and the time left only while total exceeds done.
QString ConsoleProgress::Describe(const JobView& view)
{
    QStringList parts;
    switch (view.kind) {
    case WORK_DOWNLOAD:
        parts << QStringLiteral("download")
              << FormatBytes(view.done) + QStringLiteral(" of ") + FormatBytes(view.total);
        if (view.finished) {
            parts << QStringLiteral("%1 fetched in %2")
                         .arg(FormatBytes(view.received), FormatDuration(view.elapsedMs));
            return parts.join(QStringLiteral("  "));
        }
        if (view.bytesPerSecond) {
            const QString speed = FormatBytes(*view.bytesPerSecond) + QStringLiteral("/s");
            parts << (view.rateLimit == 0
                          ? speed
                          : QStringLiteral("%1 (cap %2)").arg(speed, TransferRateText(view.rateLimit)));
            if (view.remainingSeconds && view.total > view.done)
                parts << FormatDuration(*view.remainingSeconds * 1000) + QStringLiteral(" left");
        }
        break;
    case WORK_PATCH:
        parts << QStringLiteral("patch");
        // A patch job with nothing to patch shows only its name, plus "up to date" once it has
        // finished, and never an item.
        if (view.total == 0) {
            if (view.finished)
                parts << QStringLiteral("up to date");
            return parts.join(QStringLiteral("  "));
        }
        parts << FormatBytes(view.done) + QStringLiteral(" of ") + FormatBytes(view.total);
        if (view.finished)
            return parts.join(QStringLiteral("  ")) + QStringLiteral("  in ") +
                   FormatDuration(view.elapsedMs);
        if (view.rateLimit != 0)
            parts << QStringLiteral("cap %1").arg(TransferRateText(view.rateLimit));
        break;
    case WORK_FILECHECK:
        // The archive check returns from every path here, so its line never carries an item name.
        if (view.total == 0)
            return QStringLiteral("archive check");
        parts << QStringLiteral("archive check")
              << QStringLiteral("%1 of %2 archives").arg(view.done).arg(view.total);
        if (view.finished)
            return parts.join(QStringLiteral("  ")) + QStringLiteral("  in ") +
                   FormatDuration(view.elapsedMs);
        return parts.join(QStringLiteral("  "));
    case WORK_UNINSTALL:
        parts << QStringLiteral("uninstall")
              << QStringLiteral("%1 of %2 entries").arg(view.done).arg(view.total);
        break;
    default:
        // An unknown kind gives an empty text.
        return {};
    }
    // The current item shows only while the job runs; finished lines leave it out.
    if (!view.item.isEmpty() && !view.finished)
        parts << view.item;
    return parts.join(QStringLiteral("  "));
}

void ConsoleProgress::show(const JobEvent& event, const JobFigures& figures)
{
    // A failed job draws nothing and leaves the line, the stack and the totals as they were.
    if (event.type == JOB_FAILED)
        return;
    if (event.type == JOB_STARTED) {
        // A step inside a job (the archive check) gets a line of its own; the job's line comes back after.
        if (m_open)
            m_outer.push_back(m_view);
        breakLine();
        m_view = JobView{};
        m_view.kind = event.kind;
    } else if (!m_open && !m_outer.empty() && event.kind == m_outer.back().kind) {
        m_view = m_outer.back();
        m_outer.pop_back();
    }
    // Adds only the growth of this job's network count since its last event. For example, a stored
    // 300 and a new 500 add 200, while a new 200 adds nothing because min keeps the difference
    // from wrapping.
    m_received += figures.networkBytes - std::min(figures.networkBytes, m_view.received);
    m_view.kind = event.kind;
    m_view.done = figures.done;
    m_view.total = figures.total;
    m_view.item = event.item;
    m_view.elapsedMs = figures.elapsedMs;
    m_view.received = figures.networkBytes;
    m_view.bytesPerSecond = figures.bytesPerSecond;
    m_view.remainingSeconds = figures.remainingSeconds;
    m_view.finished = event.type == JOB_FINISHED;
    // The cap is read on every event, so a change in the limit shows on the next redraw.
    m_view.rateLimit = TransferRateLimit();
    m_open = true;
    // Each patch name ending in .JRP, in any letter case, is counted once, however many events
    // carry it.
    if (event.kind == WORK_PATCH && m_view.item.endsWith(QLatin1String(".JRP"), Qt::CaseInsensitive) &&
        !m_patches.contains(m_view.item))
        m_patches << m_view.item;
    // A finished job forces the draw, so its final totals always reach the screen.
    draw(figures.percent, m_view.finished);
    if (m_view.finished) {
        if (event.kind == WORK_FILECHECK)
            m_archivesChecked += m_view.total;
        m_bar.finishLine();
        m_open = false;
    }
}

void ConsoleProgress::draw(int percent, bool force)
{
    m_bar.update(percent, Describe(m_view), force);
}

void ConsoleProgress::breakLine()
{
    m_bar.finishLine();
    m_open = false;
}

QString ConsoleProgress::summary() const
{
    QStringList parts;
    parts << QStringLiteral("%1 downloaded").arg(FormatBytes(m_received));
    if (!m_patches.isEmpty())
        parts << QStringLiteral("%1 patch%2 applied")
                     .arg(m_patches.size())
                     .arg(m_patches.size() == 1 ? "" : "es");
    if (m_archivesChecked > 0)
        parts << QStringLiteral("%1 archives checked").arg(m_archivesChecked);
    // The elapsed time counts from this object's construction, not from the first job.
    return QStringLiteral("%1: %2").arg(FormatDuration(platform::tickCount() - m_runStartMs),
                                        parts.join(QStringLiteral(", ")));
}
