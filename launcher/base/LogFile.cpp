#include "launcher/base/LogFile.h"

#include "platform/ConfinedFolder.h"
#include "platform/SystemInfo.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringEncoder>
#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace {
const QString kLogFolder = QStringLiteral("Log");
}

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
    const QDateTime now = QDateTime::currentDateTime();
    const QString name = QStringLiteral("%1/launcher_%2_%3.log")
                             .arg(kLogFolder, now.toString(QStringLiteral("yyyyMMdd_HHmmss")))
                             .arg(platform::processId());
    // Never through a link planted as the Log folder: the log then stays unwritten rather than land
    // outside the install folder.
    if (!platform::adoptDescriptor(m_file, platform::ConfinedFolder(moduleFolder).openForWriting(name),
                                   QIODevice::WriteOnly))
        return;
    m_path = moduleFolder + QLatin1Char('/') + name;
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
    return m_file.isOpen() ? m_path : QString();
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
    // From the install folder's handle: a Log folder that is a link is not listed, and nothing is deleted
    // through one.
    const platform::ConfinedFolder install(moduleFolder);
    struct Log {
        QString name;
        int64_t modified; // nanoseconds
    };
    std::vector<Log> logs;
    for (const QString& name : install.fileNames(kLogFolder)) {
        struct stat info {};
        if (name.startsWith(QLatin1String("launcher_")) && name.endsWith(QLatin1String(".log")) &&
            install.status(kLogFolder + QLatin1Char('/') + name, info))
            logs.push_back({name, int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec});
    }
    // Names carry the start time to the second, then the process id: name order is age order except
    // within one second, where the modification time decides.
    std::sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) {
        return a.name.left(24) == b.name.left(24) ? a.modified < b.modified : a.name < b.name;
    });
    const QString open = m_file.isOpen() ? QFileInfo(m_path).fileName() : QString();
    auto excess = static_cast<qsizetype>(logs.size()) - keep;
    for (const Log& log : logs) {
        if (excess <= 0)
            break;
        if (log.name == open)
            continue;
        install.removeFile(kLogFolder + QLatin1Char('/') + log.name);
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
