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
