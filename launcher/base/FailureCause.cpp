/*
 * Keeps one process-wide text for the latest failure, guarded by a mutex so any thread can note,
 * read or clear it. Every note is also written to the log. The two helpers only build cause texts:
 * one from errno, one describing what a server sent instead of short text.
 */
#include "launcher/base/FailureCause.h"

#include "launcher/base/LogFile.h"

#include <QMutex>
#include <cstring>

namespace {

QMutex g_mutex;
QString g_cause;

} // namespace

void NoteFailureCause(const QString& cause)
{
    // The log is written before the lock is taken, so logging never runs while the mutex is held.
    LogWrite(QStringLiteral("cause: %1").arg(cause));
    QMutexLocker lock(&g_mutex);
    g_cause = cause;
}

QString LastFailureCause()
{
    QMutexLocker lock(&g_mutex);
    return g_cause;
}

void ClearFailureCause()
{
    QMutexLocker lock(&g_mutex);
    g_cause.clear();
}

QString FileFailure(const QString& path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QString DescribeServerText(const QByteArray& firstBytes)
{
    if (firstBytes.isEmpty())
        return QStringLiteral("empty");
    // Compressed formats are recognised by their leading bytes before the zero-byte test, so they
    // are not reported as plain binary data.
    if (firstBytes.startsWith("\x1f\x8b"))
        return QStringLiteral("gzip-compressed data");
    if (firstBytes.startsWith("\x28\xb5\x2f\xfd") || firstBytes.startsWith("BZh") ||
        firstBytes.startsWith("PK\x03\x04"))
        return QStringLiteral("compressed data");
    // UTF-16 text carries zero bytes too, behind its byte-order mark.
    const bool utf16 = firstBytes.startsWith("\xff\xfe") || firstBytes.startsWith("\xfe\xff");
    if (!utf16 && firstBytes.contains('\0'))
        return QStringLiteral("binary data");
    // The first bytes are lower-cased before the search, so "<HTML" matches too.
    if (firstBytes.toLower().contains("<html"))
        return QStringLiteral("an HTML page");
    return QStringLiteral("text");
}
