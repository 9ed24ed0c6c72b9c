#include "launcher/work/Uninstall.h"

#include "launcher/action/RequiredData.h"
#include "launcher/action/WorkProgress.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/net/HttpClient.h"
#include "launcher/work/SafePath.h"
#include "platform/FileAttributes.h"
#include "platform/KnownFolders.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QThread>

using platform::KnownFolder;
using platform::RegistryRoot;

namespace {

const QString kUserKey = QStringLiteral("Software\\OrvaneGames EU\\VessariaOnline");
const QString kMachineKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vessaria Online");
const QString kGameName = QStringLiteral("Vessaria Online");

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

CUninstall::CUninstall(CWorkProgress* progress) : CWorkImp(progress)
{
    const RequiredData& data = requiredData();
    m_contentHost = data.rootUrl;
    m_installFolder = processValues().installFolder;
    m_listPath = data.subUrl + QLatin1Char('/') + data.fileCheckList;
    BeginJob(WORK_UNINSTALL);
}

const QStringList& CUninstall::UserRegistryValues()
{
    static const QStringList values{"InstallPath", "Type", "Redist", "IdentifierKey", "SessionKey"};
    return values;
}

const QStringList& CUninstall::MachineRegistryValues()
{
    static const QStringList values{"DisplayIcon", "DisplayName",     "DisplayVersion", "InstallLocation",
                                    "Publisher",   "UninstallString", "URLInfoAbout"};
    return values;
}

QString CUninstall::LauncherProgramPath(const QString& installFolder)
{
    return installFolder + QStringLiteral("/Vessaria Online Launcher");
}

QByteArray CUninstall::SelfDeleteScript(const QString& launcherProgram, const QString& script)
{
    const QString program = shellQuoted(launcherProgram);
    return QStringLiteral("#!/bin/sh\n"
                          "while :; do\n"
                          "  rm -f %1\n"
                          "  [ -e %1 ] || break; sleep 1; done\n"
                          "rm -f %2\n")
        .arg(program, shellQuoted(script))
        .toUtf8();
}

void CUninstall::Pause() const
{
    QThread::msleep(10);
}

int CUninstall::Run()
{
    SetRunState(STATE_RUNNING);
    LogWrite(QStringLiteral("uninstall action is start."));
    try {
        if (RunSteps() == 0)
            return 0;
    } catch (const std::exception&) {
        ReportError(703);
        LogWrite(QStringLiteral("uninstall action is end."));
    }
    LogWrite(QStringLiteral("uninstall action is end."));
    SetRunState(STATE_FINISHED);
    return 1;
}

int CUninstall::RunSteps()
{
    const QString listFile = m_installFolder + QStringLiteral("/filecheck.dat");
    if (DownloadFile(m_contentHost, m_listPath, listFile, false, 0, m_progress, 0) != 0) {
        LogWrite(QStringLiteral("uninstall list download error."));
        return FailJob(700);
    }
    platform::setFileHidden(listFile, true);
    std::vector<FileListEntry> entries;
    if (!ReadFileList(listFile, entries))
        return FailJob(701);
    QFile::remove(listFile);

    m_progress->SetPhase(PHASE_READY);
    m_progress->SetJobTotal(entries.size());
    m_progress->Notify();
    RemoveListedEntries(entries);

    const QString settings = m_installFolder + QStringLiteral("/launcher.config");
    platform::setFileHidden(settings, false);
    QFile::remove(settings);
    Pause();
    LogWrite(QStringLiteral("uninstall registry."));
    RemoveRegistry(false);
    Pause();
    LogWrite(QStringLiteral("uninstall ShortCut."));
    RemoveShortcuts();
    Pause();
    RemoveRegistry(true);
    Pause();
    if (!StartSelfDelete())
        LogWrite(QStringLiteral("self uninstall file create error."));
    // Also without the script: the game is gone, and the window only closes on the job's end.
    m_progress->SetPhase(PHASE_DONE);
    m_progress->Notify();
    return 1;
}

void CUninstall::RemoveListedEntries(const std::vector<FileListEntry>& entries)
{
    QStringList folders;
    uint64_t count = 0;
    for (const FileListEntry& entry : entries) {
        // Whatever the list says, nothing outside the install folder is ever removed.
        if (!StaysInsideFolder(m_installFolder, entry.path)) {
            LogWrite(QStringLiteral("uninstall skips a path outside the install folder: %1").arg(entry.path));
            continue;
        }
        const QString path = m_installFolder + QLatin1Char('/') + entry.path;
        if (entry.folder) {
            folders.append(path);
            continue;
        }
        m_progress->SetJobDone(++count);
        m_progress->Notify();
        m_progress->SetPhase(PHASE_RUNNING);
        Pause();
        platform::setFileHidden(path, false);
        QFile::remove(path);
    }
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        m_progress->SetJobDone(++count);
        m_progress->Notify();
        Pause();
        QDir().rmdir(*it);
    }
}

void CUninstall::RemoveRegistry(bool machine) const
{
    if (!machine) {
        for (const QString& value : UserRegistryValues())
            CINIConfig::DeleteValue(RegistryRoot::CurrentUser, kUserKey, value);
        CINIConfig::DeleteKey(RegistryRoot::CurrentUser, QStringLiteral("Software\\OrvaneGames EU"),
                              QStringLiteral("VessariaOnline"));
        CINIConfig::DeleteKey(RegistryRoot::CurrentUser, QStringLiteral("Software"),
                              QStringLiteral("OrvaneGames EU"));
        return;
    }
    for (const QString& value : MachineRegistryValues())
        CINIConfig::DeleteValue(RegistryRoot::LocalMachine, kMachineKey, value);
    CINIConfig::DeleteKey(RegistryRoot::LocalMachine,
                          QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                          kGameName);
}

void CUninstall::RemoveShortcuts() const
{
    const QString entry = kGameName + QStringLiteral(".desktop");
    QFile::remove(platform::knownFolderPath(KnownFolder::CommonStartMenu) + QLatin1Char('/') + entry);
    QFile::remove(platform::knownFolderPath(KnownFolder::Desktop) + QLatin1Char('/') + entry);
    const QString group =
        platform::knownFolderPath(KnownFolder::CommonPrograms) + QLatin1Char('/') + kGameName;
    QFile::remove(group + QLatin1Char('/') + entry);
    QFile::remove(group + QStringLiteral("/Vessaria Online Launcher Uninstall.desktop"));
    QDir().rmdir(group);
}

bool CUninstall::StartSelfDelete() const
{
    const QString script = m_installFolder + QStringLiteral("/uninstall.sh");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(SelfDeleteScript(LauncherProgramPath(m_installFolder), script));
    file.close();
    platform::startDetachedProcess({QStringLiteral("/bin/sh"), {script}, {}, {}});
    return true;
}
