#include "launcher/base/LogFile.h"

#include "platform/SystemInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>
#include <algorithm>

CLogFile& CLogFile::instance()
{
    static CLogFile log;
    return log;
}

void CLogFile::open(const QString& moduleFolder)
{
    QMutexLocker lock(&m_mutex);
    if (m_file.isOpen())
        return;
    const QString folder = moduleFolder + QStringLiteral("/Log");
    QDir().mkdir(folder);
    const QDateTime now = QDateTime::currentDateTime();
    const QString name = QStringLiteral("%1/launcher_%2_%3.log")
                             .arg(folder, now.toString(QStringLiteral("yyyyMMdd_HHmmss")))
                             .arg(platform::processId());
    m_file.setFileName(name);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return;
    m_file.write("\xFF\xFE", 2);
    m_file.flush();
}

void CLogFile::close()
{
    QMutexLocker lock(&m_mutex);
    m_file.close();
}

bool CLogFile::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.isOpen();
}

QString CLogFile::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.isOpen() ? m_file.fileName() : QString();
}

QString CLogFile::formatRecord(const QDateTime& localTime, const QString& message)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("[%1/%2/%3::%4:%5:%6]\t[MSG] ")
               .arg(two(d.month()), two(d.day()))
               .arg(d.year())
               .arg(two(t.hour()), two(t.minute()), two(t.second())) +
           message.left(kMaxMessageLength);
}

void CLogFile::setMirror(std::FILE* stream)
{
    QMutexLocker lock(&m_mutex);
    m_mirror = stream;
}

void CLogFile::pruneOldLogs(const QString& moduleFolder, int keep)
{
    QMutexLocker lock(&m_mutex);
    QDir folder(moduleFolder + QStringLiteral("/Log"));
    // Names carry the start time to the second, then the process id: name order is age order except
    // within one second, where the modification time decides.
    QFileInfoList logs = folder.entryInfoList({QStringLiteral("launcher_*.log")}, QDir::Files, QDir::Name);
    std::stable_sort(logs.begin(), logs.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().left(24) == b.fileName().left(24) ? a.lastModified() < b.lastModified()
                                                              : a.fileName() < b.fileName();
    });
    const QString open = m_file.isOpen() ? QFileInfo(m_file.fileName()).absoluteFilePath() : QString();
    qsizetype excess = logs.size() - keep;
    for (const QFileInfo& log : logs) {
        if (excess <= 0)
            break;
        if (log.absoluteFilePath() == open)
            continue;
        QFile::remove(log.absoluteFilePath());
        --excess;
    }
}

void CLogFile::write(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    if (m_mirror != nullptr) {
        std::fprintf(m_mirror, "log: %s\n", message.left(kMaxMessageLength).toUtf8().constData());
        std::fflush(m_mirror);
    }
    if (!m_file.isOpen())
        return;
    const QString record = formatRecord(QDateTime::currentDateTime(), message) + QStringLiteral("\r\n");
    QStringEncoder toUtf16le(QStringEncoder::Utf16LE);
    const QByteArray bytes = toUtf16le(record);
    // Other handles may have written to the same file; every record goes to its current end.
    m_file.seek(m_file.size());
    m_file.write(bytes);
    m_file.flush();
}
