/*
 * Answers process and system queries from /proc, sysconf, clock_gettime, statvfs and Qt's system
 * classes. Each function stands alone and keeps no state between calls. A failure shows as an
 * empty, zero or nullopt result, never as an error code.
 */
#include "platform/SystemInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace platform {

QString modulePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString moduleFolder()
{
    return QFileInfo(modulePath()).absolutePath();
}

uint64_t tickCount()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds become milliseconds with the remainder dropped: 12 s and 345,678,901
    // ns give 12345.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t tickCount32()
{
    // Wraps back to zero every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(tickCount());
}

uint32_t processId()
{
    return static_cast<uint32_t>(::getpid());
}

std::chrono::milliseconds processAge()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // The program's name in parentheses may hold spaces and parentheses: fields count from the last ')'.
    const QByteArray text = stat.readAll();
    // lastIndexOf(')') + 2 steps past ") " to the state field, which is field 3. A list too short
    // for the start-time field yields an empty entry, which toULongLong rejects.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    constexpr int kStartTimeField = 22 - 3; // field 22 of the line; the list starts at field 3
    bool ok = false;
    const qulonglong started = fields.value(kStartTimeField).toULongLong(&ok);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ok || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return {};
    const auto sinceBoot = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    // The start time is in clock ticks since boot, and CLOCK_BOOTTIME counts from the same point,
    // including suspend. For example, 1500 ticks at 100 per second is 15000 ms, so at 20.5 s since
    // boot the age is 5500 ms.
    const auto startedAfterBoot = std::chrono::milliseconds(started * 1000 / ticksPerSecond);
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot) - startedAfterBoot);
}

QString uuidText()
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return {};
    return id.toString(QUuid::WithoutBraces);
}

QString userInterfaceLanguage()
{
    return QLocale::system().uiLanguages().value(0, QStringLiteral("en-US"));
}

uint64_t totalPhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

bool systemRuns64BitPrograms()
{
    // The kernel's architecture, not the build's: a 32-bit launcher on a 64-bit kernel answers true.
    return QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
}

QString osName()
{
    return QSysInfo::prettyProductName();
}

QString osVersion()
{
    return QSysInfo::kernelVersion();
}

std::optional<uint64_t> availableDiskBytes(const QString& path)
{
    QFileInfo info(path);
    QString probe = info.absoluteFilePath();
    // Walks up until a path exists: for a missing /home/u/Games/New, the volume of /home/u/Games
    // is asked. "/" is its own parent, which ends the loop.
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            break;
        probe = parent;
    }
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(probe).constData(), &st) != 0)
        return std::nullopt;
    // f_bavail counts only the blocks free to unprivileged users, so space reserved for root is
    // left out.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

} // namespace platform
