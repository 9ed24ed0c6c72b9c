/*
 * Runs the uninstall job in a fixed order. It fetches the published file list into the install
 * folder, then reads and deletes it. It removes the files the list names and then its folders,
 * then the menu entry and launcher.config, the user registry values, the desktop entries and the
 * machine registry values. Last it writes and starts the self-delete script and removes the
 * launcher's own files. Removals inside the install folder go through m_folder, the ConfinedFolder
 * opened on it. The static helpers name what lies outside the folder and build the script, and
 * need no job.
 */
#include "launcher/work/Uninstall.h"

#include "launcher/base/BundleLayout.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/SafePath.h"
#include "launcher/base/TemporaryServerFile.h"
#include "launcher/job/JobTransfer.h"
#include "launcher/net/HostPool.h"
#include "launcher/net/HttpClient.h"
#include "launcher/work/GameMenuEntry.h"
#include "platform/FileAttributes.h"
#include "platform/KnownFolders.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

using platform::KnownFolder;
using platform::RegistryRoot;

namespace {

const QString kUserKey = QStringLiteral("Software\\OrvaneGames EU\\VessariaOnline");
const QString kMachineKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vessaria Online");
const QString kGameName = QStringLiteral("Vessaria Online");

// Single-quotes text for sh. Each ' becomes '\'' (close, escaped quote, reopen), so it's turns
// into 'it'\''s'.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

// The list's path on the content hosts is subUrl and the list file name, joined by "/".
CUninstall::CUninstall(CWorkProgress* progress, const RequiredData& config, const QString& installFolder)
    : CWorkImp(progress), m_installFolder(installFolder),
      m_listPath(config.subUrl + QLatin1Char('/') + config.fileCheckList), m_config(config),
      m_folder(installFolder)
{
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
    return installFolder + QLatin1Char('/') + QLatin1String(kLauncherProgram);
}

QByteArray CUninstall::SelfDeleteScript(const QString& launcherProgram, const QString& script,
                                        const QStringList& bundleFolders)
{
    const QString program = shellQuoted(launcherProgram);
    QString folders;
    for (const QString& folder : bundleFolders)
        folders += QStringLiteral("rm -rf %1\n").arg(shellQuoted(folder));
    // %1 is the quoted program, %2 the quoted script and %3 one rm -rf line per bundle folder. The
    // loop retries every second until the program is neither a file nor a link. Only then go the
    // bundle folders, and the script removes itself last.
    return QStringLiteral("#!/bin/sh\n"
                          "while :; do\n"
                          "  rm -f %1\n"
                          "  [ -e %1 ] || [ -L %1 ] || break; sleep 1; done\n"
                          "%3"
                          "rm -f %2\n")
        .arg(program, shellQuoted(script), folders)
        .toUtf8();
}

bool CUninstall::IsLauncherFile(const QString& name)
{
    static const QStringList state{"version.dat",
                                   "FontLicense.txt",
                                   "config.filecheck",
                                   "patch.dat",
                                   "filecheck.dat",
                                   "launcher.config",
                                   "service.ini",
                                   "Resource.ini",
                                   "install.id",
                                   bundle::kRefusedFile,
                                   bundle::kTrialFile,
                                   bundle::kDownloadFile,
                                   kTemporaryServerFileList};
    if (state.contains(name) || name == QLatin1String(kBrowserHelper))
        return true;
    // LauncherProgramPath of an empty folder gives "/" and the program, so the file name is the
    // bare program name.
    const QString program = QFileInfo(LauncherProgramPath(QString())).fileName();
    static const QStringList updateLeftovers{".ex_", ".e__", ".ex_.sig"};
    for (const QString& suffix : updateLeftovers) {
        if (name == program + suffix)
            return true;
    }
    static const QStringList bundleLeftovers{".sig", ".taken", ".abandoned"};
    for (const QString& suffix : bundleLeftovers) {
        if (name == QLatin1String(bundle::kDownloadFile) + suffix ||
            name == QLatin1String(bundle::kTrialFile) + suffix)
            return true;
    }
    // A patch file, whole or in part, and the record that lets its download be continued.
    static const QRegularExpression patchFile(QStringLiteral("^\\d+(-\\d+)?\\.JRP(\\.resume)?$"));
    // Matches "12.JRP", "5-12.JRP" and either with ".resume". The match is case-sensitive, so
    // "12.jrp" is kept.
    return patchFile.match(name).hasMatch();
}

void CUninstall::Pause() const
{
    // Each removal step and each stage of RunSteps waits these 10 ms.
    QThread::msleep(10);
}

// A 0 from RunSteps returns 0 at once and leaves the run state as it is. Any other result, or a
// std::exception reported as error 703, ends with the end log line, STATE_FINISHED and 1.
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
    CJobTransfer listTransfer(*m_progress);
    HostPool hosts(m_config.ContentHosts());
    // A failed list download marks the content host missing in the config and fails the job with
    // 700. An unreadable or empty list fails it with 701.
    if (DownloadFile(hosts, m_listPath, listFile, false, 0, &listTransfer, 0) != 0) {
        LogWrite(QStringLiteral("uninstall list download error."));
        m_config.NoteMissingContentHost();
        return FailJob(700);
    }
    // The list stays hidden while it sits in the install folder, until ReadList deletes it.
    platform::setFileHidden(listFile, true);
    FileList list;
    if (!ReadList(listFile, list))
        return FailJob(701);

    m_progress->Started(WORK_UNINSTALL, list.entries.size());
    RemoveListedEntries(list.entries);

    // The menu entry's record is in launcher.config.
    CGameMenuEntry::Remove(m_installFolder);
    m_folder.removeFile(QStringLiteral("launcher.config"));
    Pause();
    LogWrite(QStringLiteral("uninstall registry."));
    RemoveRegistry(false);
    Pause();
    LogWrite(QStringLiteral("uninstall ShortCut."));
    RemoveShortcuts();
    Pause();
    RemoveRegistry(true);
    Pause();
    // A script that cannot be written is only logged; the launcher's own files are still removed.
    if (!StartSelfDelete())
        LogWrite(QStringLiteral("self uninstall file create error."));
    RemoveLauncherFiles();
    // Also without the script: the game is gone, and the window only closes on the job's end.
    m_progress->Finished();
    return 1;
}

bool CUninstall::ReadList(const QString& listFile, FileList& list)
{
    const bool opened = ReadFileList(listFile, list);
    // The downloaded list is deleted whether or not it could be read.
    QFile::remove(listFile);
    if (!opened) {
        LogWrite(QStringLiteral("uninstall list cannot be read."));
        return false;
    }
    for (const int line : list.malformedLines)
        LogWrite(QStringLiteral("uninstall list line %1 is malformed and skipped.").arg(line));
    // A list that names nothing would "complete" an uninstall that removed nothing.
    if (list.entries.empty()) {
        LogWrite(QStringLiteral("uninstall list names no file or folder."));
        return false;
    }
    return true;
}

void CUninstall::RemoveListedEntries(const std::vector<FileListEntry>& entries)
{
    // Folders wait until every file is gone, then go in reverse list order, so a folder listed
    // before its sub-folders is tried after them. Removal only succeeds on empty folders, so one
    // still holding other files stays.
    QStringList folders;
    uint64_t count = 0;
    for (const FileListEntry& entry : entries) {
        // Whatever the list says, nothing outside the install folder is ever removed (and no link is
        // followed: the removals below walk from the folder's own handle).
        if (!IsSafeRelativeText(entry.path)) {
            LogWrite(QStringLiteral("uninstall skips a path outside the install folder: %1").arg(entry.path));
            continue;
        }
        if (entry.folder) {
            folders.append(entry.path);
            continue;
        }
        // count runs over files and then folders against the whole list's size. Skipped paths
        // never advance it, so it can end below the total.
        m_progress->Progress(++count, entries.size());
        Pause();
        // The hidden mark keeps no file from being removed here, so it is left alone.
        platform::ConfinedFolder::Failure failure;
        if (!m_folder.removeFile(entry.path, &failure))
            LogSkippedLink(entry.path, failure);
    }
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        m_progress->Progress(++count, entries.size());
        Pause();
        platform::ConfinedFolder::Failure failure;
        if (!m_folder.removeEmptyFolder(*it, &failure))
            LogSkippedLink(*it, failure);
    }
}

void CUninstall::LogSkippedLink(const QString& path, const platform::ConfinedFolder::Failure& failure) const
{
    // Missing files and folders the player still uses are the usual case and stay unlogged.
    if (!failure.link.isEmpty())
        LogWrite(QStringLiteral("uninstall skips %1: %2").arg(path, failure.reason(path)));
}

void CUninstall::RemoveLauncherFiles() const
{
    // Server files fetched by runs that were cut off, by the launcher's own list of them.
    RemoveLeftoverServerFiles(m_installFolder);
    // "version.dat" goes last: until then a run cut off here can be run again.
    const QString version = QStringLiteral("version.dat");
    for (const QString& name : m_folder.fileNames(QString())) {
        if (name != version && IsLauncherFile(name))
            m_folder.removeFile(name);
    }
    // The logs of earlier runs; this run's own log stays (the launcher still writes to it until it
    // closes), and with it the folder.
    const QString logFolder = QStringLiteral("Log");
    const QString ownLog = QFileInfo(CLogFile::instance().filePath()).fileName();
    static const QRegularExpression logName(QStringLiteral("^launcher_.*\\.log$"));
    for (const QString& name : m_folder.fileNames(logFolder)) {
        if (name != ownLog && logName.match(name).hasMatch())
            m_folder.removeFile(logFolder + QLatin1Char('/') + name);
    }
    m_folder.removeEmptyFolder(logFolder);
    m_folder.removeFile(version);
}

void CUninstall::RemoveRegistry(bool machine) const
{
    // The user side goes first: the values, then the game's key under its parent, then that parent
    // under Software.
    if (!machine) {
        for (const QString& value : UserRegistryValues())
            CINIConfig::DeleteValue(RegistryRoot::CurrentUser, kUserKey, value);
        CINIConfig::DeleteKey(RegistryRoot::CurrentUser, QStringLiteral("Software\\OrvaneGames EU"),
                              QStringLiteral("VessariaOnline"));
        CINIConfig::DeleteKey(RegistryRoot::CurrentUser, QStringLiteral("Software"),
                              QStringLiteral("OrvaneGames EU"));
        return;
    }
    // The machine side goes next: the values, then the game's key under the system's Uninstall
    // key.
    for (const QString& value : MachineRegistryValues())
        CINIConfig::DeleteValue(RegistryRoot::LocalMachine, kMachineKey, value);
    CINIConfig::DeleteKey(RegistryRoot::LocalMachine,
                          QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                          kGameName);
}

void CUninstall::RemoveShortcuts() const
{
    // Each desktop entry is removed by its fixed path. The program group's folder goes last, and
    // only if nothing else is left in it, as QDir::rmdir removes only empty folders.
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
    const QString name = QStringLiteral("uninstall.sh");
    const QString script = m_installFolder + QLatin1Char('/') + name;
    QStringList bundles;
    for (const QFileInfo& entry :
         QDir(m_installFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!entry.isSymLink() && bundle::IsFolderName(entry.fileName()))
            bundles.append(entry.filePath());
    }
    // A link planted in the script's place is replaced, never written through.
    if (!m_folder.replaceFile(name, SelfDeleteScript(LauncherProgramPath(m_installFolder), script, bundles)))
        return false;
    // The script runs detached under /bin/sh, so it keeps running after the launcher exits.
    platform::startDetachedProcess({QStringLiteral("/bin/sh"), {script}, {}, {}});
    return true;
}
