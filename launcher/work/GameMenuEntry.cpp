/*
 * Decides when the desktop menu entry is written or removed, and keeps a record of it in the
 * install folder's launcher.config. Settle compares the entry on disk and its owning folder with
 * what this folder wants. When needed, it writes the entry through platform::DesktopEntry and
 * records the entry path and the folders the write created. Remove reads that record back and acts
 * only when the entry is absent or still owned by this folder.
 */
#include "launcher/work/GameMenuEntry.h"

#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "platform/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("DESKTOP");

QString configPath(const QString& installFolder)
{
    return installFolder + QStringLiteral("/launcher.config");
}

QStringList recordedFolders(const CINIConfig& config)
{
    QStringList folders;
    // Keys are read from Folder1 upward and the first empty one ends the list, so a gap hides
    // every folder after it.
    for (int i = 1;; ++i) {
        const QString folder = config.GetString(kSection, QStringLiteral("Folder%1").arg(i));
        if (folder.isEmpty())
            return folders;
        folders.append(folder);
    }
}

platform::DesktopEntryFields entryFields(const QString& installFolder, const QString& program,
                                         const QMap<int, QByteArray>& icons)
{
    platform::DesktopEntryFields s;
    s.id = QString::fromLatin1(CGameMenuEntry::kId);
    s.name = QStringLiteral("Vessaria Online");
    s.comments = {
        {QString(), QStringLiteral("Install, update and play Vessaria Online")},
        {QStringLiteral("fr"), QStringLiteral("Installer, mettre à jour et jouer à Vessaria Online")},
        {QStringLiteral("de"), QStringLiteral("Vessaria Online installieren, aktualisieren und spielen")}};
    s.program = program;
    s.installFolder = installFolder;
    s.iconName = QString::fromLatin1(CGameMenuEntry::kIconName);
    s.icons = icons;
    s.windowClass = QStringLiteral("QZGlobalLauncher");
    return s;
}

} // namespace

const QList<int>& CGameMenuEntry::IconSizes()
{
    static const QList<int> sizes{16, 22, 24, 32, 48, 64, 128, 256};
    return sizes;
}

void CGameMenuEntry::Settle(const QString& installFolder, const QString& program,
                            const QMap<int, QByteArray>& icons)
{
    CINIConfig config(configPath(installFolder));
    const QString entry = platform::DesktopEntry::EntryPath(QString::fromLatin1(kId));
    const platform::DesktopEntryFields wanted = entryFields(installFolder, program, icons);
    const QString owner = platform::DesktopEntry::InstallFolderOf(QString::fromLatin1(kId));
    // An existing entry whose owner folder is empty is left alone, because none of the branches
    // below sets write for it.
    bool write = false;
    if (!QFileInfo::exists(entry)) {
        // Written once; one the player removed stays removed.
        write = config.GetString(kSection, QStringLiteral("Entry")).isEmpty();
    } else if (owner == installFolder) {
        QFile current(entry);
        // Rewritten when it cannot be read, or when its text differs byte for byte from what the
        // current program, folder and icons give, so a different program path is caught here.
        write = !current.open(QIODevice::ReadOnly) ||
                current.readAll() != platform::DesktopEntry::EntryText(wanted);
    } else if (!owner.isEmpty()) {
        // Ours for a folder that has no launcher any more: the game folder was moved here.
        write = !QFileInfo::exists(owner + QStringLiteral("/QZGlobalLauncher"));
    }
    if (!write)
        return;
    // The folders recorded so far are handed to Write, and whatever the list holds afterwards is
    // recorded as Folder1, Folder2 and so on.
    QStringList created = recordedFolders(config);
    if (!platform::DesktopEntry::Write(wanted, &created)) {
        LogWrite(QStringLiteral("The desktop menu entry %1 cannot be written.").arg(entry));
        return;
    }
    // Recorded only after a successful write, so a first write that fails leaves Entry empty and
    // the next start tries again.
    config.WriteString(kSection, QStringLiteral("Entry"), entry);
    for (int i = 0; i < created.size(); ++i)
        config.WriteString(kSection, QStringLiteral("Folder%1").arg(i + 1), created[i]);
    LogWrite(QStringLiteral("The desktop menu entry %1 starts %2.").arg(entry, program));
}

void CGameMenuEntry::Remove(const QString& installFolder)
{
    const CINIConfig config(configPath(installFolder));
    if (config.GetString(kSection, QStringLiteral("Entry")).isEmpty())
        return;
    // An entry that another install folder (or another program) took over is its own, and so are the icons.
    if (QFileInfo::exists(platform::DesktopEntry::EntryPath(QString::fromLatin1(kId))) &&
        platform::DesktopEntry::InstallFolderOf(QString::fromLatin1(kId)) != installFolder)
        return;
    // Also reached when the recorded entry file is already gone, so the icon sizes and recorded
    // folders are still handed over for removal.
    platform::DesktopEntry::Remove(QString::fromLatin1(kId), QString::fromLatin1(kIconName), IconSizes(),
                                   recordedFolders(config));
}
