#include "launcher/base/TemporaryServerFile.h"

#include "platform/ConfinedFolder.h"
#include "platform/SystemInfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <mutex>

namespace {

// The list is read and rewritten whole; the threads of one run take turns.
std::mutex g_listMutex;
// The names of this run's files that are still in use: never leftovers.
QStringList g_inUse;

bool isTemporaryName(const QString& name)
{
    static const QRegularExpression tickCount(QStringLiteral("^\\d{5,10}$"));
    return tickCount.match(name).hasMatch();
}

QStringList readList(const platform::ConfinedFolder& folder)
{
    QFile file;
    if (!platform::adoptDescriptor(file, folder.openForReading(QLatin1String(kTemporaryServerFileList)),
                                   QIODevice::ReadOnly))
        return {};
    QStringList names;
    // Only names this class gives out are taken from it, whatever else the file holds.
    for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
        const QString name = QString::fromLatin1(line.trimmed());
        if (isTemporaryName(name) && !names.contains(name))
            names.append(name);
    }
    return names;
}

void writeList(const platform::ConfinedFolder& folder, const QStringList& names)
{
    const QString list = QLatin1String(kTemporaryServerFileList);
    if (names.isEmpty())
        folder.removeFile(list);
    else
        folder.replaceFile(list, names.join(QLatin1Char('\n')).toLatin1() + '\n');
}

} // namespace

TemporaryServerFile::TemporaryServerFile(const QString& installFolder) : m_folder(installFolder)
{
    const platform::ConfinedFolder folder(m_folder);
    std::lock_guard lock(g_listMutex);
    QStringList names = readList(folder);
    // Two fetches in the same millisecond get names of their own.
    uint32_t tick = platform::tickCount32();
    do
        m_name = QStringLiteral("%1").arg(tick++, 5, 10, QLatin1Char('0'));
    while (g_inUse.contains(m_name));
    // Listed before the file exists: a run cut off at any moment leaves nothing unlisted behind.
    if (!names.contains(m_name))
        names.append(m_name);
    writeList(folder, names);
    g_inUse.append(m_name);
    m_path = m_folder + QLatin1Char('/') + m_name;
}

TemporaryServerFile::~TemporaryServerFile()
{
    const platform::ConfinedFolder folder(m_folder);
    std::lock_guard lock(g_listMutex);
    folder.removeFile(m_name);
    g_inUse.removeAll(m_name);
    QStringList names = readList(folder);
    names.removeAll(m_name);
    writeList(folder, names);
}

void RemoveLeftoverServerFiles(const QString& installFolder)
{
    const platform::ConfinedFolder folder(installFolder);
    std::lock_guard lock(g_listMutex);
    for (const QString& name : readList(folder)) {
        if (!g_inUse.contains(name))
            folder.removeFile(name);
    }
    writeList(folder, g_inUse);
}
