/*
 * Updates the launcher by whole bundles. Run settles files left by an earlier trial, then fetches
 * a manifest. If the manifest announces a newer version that was not refused before, Run
 * downloads, verifies, checks and unpacks its archive into a version folder and tries it. The two
 * launchers coordinate only through files in the install folder: a trial record, which the tried
 * launcher renames to .taken or this one to .abandoned; a refused list keyed by version; and the
 * link players start, which is swapped by rename. Each rename is followed by a folder fsync.
 */
#include "launcher/app/BundleUpdate.h"

#include "launcher/app/BundleArchive.h"
#include "launcher/app/UpdateSignature.h"
#include "launcher/base/BundleLayout.h"
#include "launcher/base/IniDocument.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProgramVersion.h"
#include "launcher/net/HttpClient.h"
#include "platform/ConfinedFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bundle {

// Only the first bad field is reported. VERSION "2.10.3" passes, while "v2" and "1.2.3.4.5" fail.
// ARCHIVE "b-2.tar.zst" passes, while "../x" and "a..b" fail. SIZE must parse as a whole number
// from 1 to kMaxArchiveBytes.
std::optional<Manifest> ParseManifest(const QByteArray& text, QString* error)
{
    const IniDocument document = IniDocument::parse(text);
    Manifest manifest;
    const auto field = [&](const char* key) {
        return document.value(QStringLiteral("BUNDLE"), QLatin1String(key)).value_or(QString()).trimmed();
    };
    manifest.version = field("VERSION");
    manifest.archive = field("ARCHIVE");
    bool sized = false;
    manifest.size = field("SIZE").toULongLong(&sized);
    static const QRegularExpression version(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$"));
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    if (!version.match(manifest.version).hasMatch())
        *error = QStringLiteral("its VERSION \"%1\" is not a version.").arg(manifest.version);
    else if (!fileName.match(manifest.archive).hasMatch() || manifest.archive.contains(QLatin1String("..")))
        *error = QStringLiteral("its ARCHIVE \"%1\" is not a plain file name.").arg(manifest.archive);
    else if (!sized || manifest.size == 0 || manifest.size > kMaxArchiveBytes)
        *error = QStringLiteral("its SIZE \"%1\" is not a size up to %2 bytes.")
                     .arg(field("SIZE"))
                     .arg(kMaxArchiveBytes);
    else
        return manifest;
    return std::nullopt;
}

} // namespace bundle

namespace {

constexpr const char* kTakenSuffix = ".taken";
constexpr const char* kAbandonedSuffix = ".abandoned";
constexpr const char* kLinkSuffix = ".ex_";

// Opens the folder itself and fsyncs it so that earlier creates and renames inside it reach the
// disk. A folder that cannot be opened is passed over silently.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct Trial {
    QString version;
    QString folder;
};

// A missing or unreadable record gives none; at most 4096 bytes are parsed.
std::optional<Trial> readTrial(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const IniDocument document = IniDocument::parse(file.read(4096));
    Trial trial{document.value(QStringLiteral("TRIAL"), QStringLiteral("VERSION")).value_or(QString()),
                document.value(QStringLiteral("TRIAL"), QStringLiteral("FOLDER")).value_or(QString())};
    // Only a bundle folder's own name is ever acted on.
    if (!bundle::IsFolderName(trial.folder) || trial.folder.endsWith(QLatin1String(".part")))
        return std::nullopt;
    return trial;
}

// The link players start, pointed at the program in folderName by one rename over it.
bool switchLink(const QString& installFolder, const QString& folderName)
{
    const QString link = installFolder + QLatin1Char('/') + QLatin1String(bundle::kLauncherLink);
    const QString fresh = link + QLatin1String(kLinkSuffix);
    // The target is relative, folderName/<link name>, so it resolves inside the install folder
    // wherever that folder lies.
    const QByteArray target =
        QFile::encodeName(folderName + QLatin1Char('/') + QLatin1String(bundle::kLauncherLink));
    ::unlink(QFile::encodeName(fresh).constData());
    // symlink fails when its path exists, which is why a leftover .ex_ is unlinked just before.
    if (::symlink(target.constData(), QFile::encodeName(fresh).constData()) != 0)
        return false;
    syncFolder(installFolder);
    // rename replaces the old link in one step, so the link is never missing. The fsync before it
    // puts the new link on disk first.
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) != 0)
        return false;
    syncFolder(installFolder);
    return true;
}

// The bundle folder the link players start points into; empty when it is no such link.
QString linkedFolder(const QString& installFolder)
{
    const QString target =
        QFile::symLinkTarget(installFolder + QLatin1Char('/') + QLatin1String(bundle::kLauncherLink));
    // Example: a link resolving to /games/L/F/launcher gives absolutePath /games/L/F and the name
    // F.
    return target.isEmpty() ? QString() : QFileInfo(QFileInfo(target).absolutePath()).fileName();
}

// status comes from waitpid: it gives the signal number when the child was killed, otherwise its
// exit code.
QString describeEnd(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("it was ended by signal %1").arg(WTERMSIG(status));
    return QStringLiteral("it ended with exit code %1").arg(WEXITSTATUS(status));
}

} // namespace

CBundleUpdate::CBundleUpdate(Settings settings, std::function<void()> releaseMutex,
                             std::function<void()> retakeMutex)
    : m_settings(std::move(settings)), m_releaseMutex(std::move(releaseMutex)),
      m_retakeMutex(std::move(retakeMutex))
{
}

QString CBundleUpdate::Path(const QString& name) const
{
    return m_settings.installFolder + QLatin1Char('/') + name;
}

CBundleUpdate::Result CBundleUpdate::Run()
{
    // A settled trial that moved the link to another folder is handed over: the launcher the link
    // now names is started. This one goes on only if that start fails.
    if (Settle())
        return HandOver(Path(QLatin1String(bundle::kLauncherLink))) ? Result::NewLauncherRuns
                                                                    : Result::ThisLauncherGoes;
    const TextResult text =
        FetchText(m_settings.launcherDomain, m_settings.prefix + QStringLiteral("/launcher.bundle"), false,
                  m_settings.fetched);
    // Any nonzero fetch result is taken to mean that no bundle is published under this prefix.
    if (text.result != 0)
        return Result::NotPublished;
    QString error;
    const std::optional<bundle::Manifest> manifest = bundle::ParseManifest(text.text.toUtf8(), &error);
    if (!manifest) {
        LogWrite(QStringLiteral("The launcher bundle manifest is not used: %1").arg(error));
        return Result::ThisLauncherGoes;
    }
    // Only a strictly newer version is fetched; an equal version counts as already running.
    if (VersionNumber(manifest->version) <= VersionNumber(m_settings.runningVersion))
        return Result::ThisLauncherGoes;
    const IniDocument refused = IniDocument::load(Path(QLatin1String(bundle::kRefusedFile)));
    // A version that Abandon listed after a failure is never fetched again.
    if (const auto why = refused.value(QStringLiteral("REFUSED"), manifest->version)) {
        LogWrite(QStringLiteral("The launcher %1 is not tried again: %2").arg(manifest->version, *why));
        return Result::ThisLauncherGoes;
    }
    const QString folderName = bundle::FolderName(manifest->version);
    if (!Fetch(*manifest, folderName))
        return Result::ThisLauncherGoes;
    return Try(*manifest, folderName) ? Result::NewLauncherRuns : Result::ThisLauncherGoes;
}

bool CBundleUpdate::Fetch(const bundle::Manifest& manifest, const QString& folderName)
{
    const QString archive = Path(QLatin1String(bundle::kDownloadFile));
    const QString signature = archive + QStringLiteral(".sig");
    const QString object = m_settings.prefix + QLatin1Char('/') + manifest.archive;
    // Every failure goes through discard, which logs the reason and removes both downloaded files
    // so neither is left for the next run.
    const auto discard = [&](const QString& reason) {
        LogWrite(QStringLiteral("The launcher %1 is not used: %2").arg(manifest.version, reason));
        QFile::remove(archive);
        QFile::remove(signature);
        return false;
    };
    try {
        if (DownloadFile(m_settings.launcherDomain, object, archive, false, manifest.size, m_settings.fetched,
                         0) != 0)
            return discard(QStringLiteral("its archive %1 was not downloaded.").arg(object));
        if (DownloadFile(m_settings.launcherDomain, object + QStringLiteral(".sig"), signature, false, 0,
                         m_settings.fetched, 0) != 0)
            return discard(QStringLiteral("it has no signature."));
    } catch (const FileError&) {
        return discard(QStringLiteral("its archive cannot be stored."));
    }
    // The announced size is checked on the stored file before any signature or archive work.
    if (static_cast<uint64_t>(QFileInfo(archive).size()) != manifest.size)
        return discard(QStringLiteral("its archive is not of the announced %1 bytes.").arg(manifest.size));
    // Checked, read whole and unpacked through one descriptor: nothing swapped in under the name on the
    // way is ever unpacked.
    QFile file;
    QString reason;
    const int fd = updatesig::OpenVerified(archive, signature, m_settings.publicKey, file, &reason);
    if (fd < 0)
        return discard(reason);
    // Read whole before anything is unpacked.
    const bundle::ArchiveCheck check =
        bundle::CheckArchive(fd, folderName, manifest.version, bundle::kMaxUnpackedBytes);
    // By now CheckArchive has read every entry through fd without writing anything; UnpackArchive
    // below seeks the same descriptor back to the start.
    if (!check.ok)
        return discard(check.error);
    const QString part = Path(folderName + QStringLiteral(".part"));
    // UnpackArchive needs a target that does not exist yet. A folder left under the final name is
    // removed as well, so the rename below can take its place.
    QDir(part).removeRecursively();
    QDir(Path(folderName)).removeRecursively();
    QString error;
    if (!bundle::UnpackArchive(fd, folderName, part, &error)) {
        QDir(part).removeRecursively();
        return discard(QStringLiteral("its archive cannot be unpacked: %1").arg(error));
    }
    syncFolder(part);
    // Unpacking into .part and renaming only after the sync means the folder gets its final name
    // only after every file in it was written and synced.
    if (!QDir().rename(part, Path(folderName))) {
        QDir(part).removeRecursively();
        return discard(QStringLiteral("%1 cannot be put in place.").arg(folderName));
    }
    syncFolder(m_settings.installFolder);
    QFile::remove(archive);
    QFile::remove(signature);
    return true;
}

bool CBundleUpdate::Try(const bundle::Manifest& manifest, const QString& folderName)
{
    const platform::ConfinedFolder folder(m_settings.installFolder);
    // For version 2.1 the record reads [TRIAL] VERSION=2.1 FOLDER=<folderName>; Settle and
    // WindowReached read it back through readTrial.
    const QByteArray record =
        "[TRIAL]\nVERSION=" + manifest.version.toUtf8() + "\nFOLDER=" + folderName.toUtf8() + "\n";
    if (!folder.replaceFile(QLatin1String(bundle::kTrialFile), record)) {
        Abandon(manifest.version, folderName, QStringLiteral("its trial cannot be recorded."));
        return false;
    }
    LogWrite(QStringLiteral("The launcher %1 is unpacked; it is tried before it replaces %2.")
                 .arg(manifest.version, m_settings.runningVersion));
    const QString program = Path(folderName + QLatin1Char('/') + QLatin1String(bundle::kLauncherLink));
    // Released before the child starts and retaken only on failure; on success this launcher
    // returns without retaking it.
    m_releaseMutex();
    const std::optional<qint64> child = StartLauncher(program);
    QString failure;
    if (!child) {
        failure = QStringLiteral("it could not be started.");
    } else {
        const QDeadlineTimer deadline(std::chrono::seconds(m_settings.trialSeconds));
        for (;;) {
            // Success is seen only through the link, which WindowReached in the tried launcher
            // switches to folderName.
            if (linkedFolder(m_settings.installFolder) == folderName) {
                LogWrite(QStringLiteral("The launcher %1 reached its window and replaces %2.")
                             .arg(manifest.version, m_settings.runningVersion));
                return true;
            }
            int status = 0;
            // With WNOHANG the call returns at once. It gives back the pid only when the child has
            // ended, and status then tells how it ended.
            if (::waitpid(static_cast<pid_t>(*child), &status, WNOHANG) == *child) {
                // It may have switched just before it ended.
                if (linkedFolder(m_settings.installFolder) == folderName)
                    continue;
                failure = describeEnd(status) + QStringLiteral(" before its window showed.");
                break;
            }
            // A failed rename below means the trial record is no longer under its name because the
            // tried launcher renamed it to .taken. The loop then keeps watching the link.
            if (deadline.hasExpired()) {
                // Exactly one side decides: the tried launcher takes the trial, or this one abandons it.
                if (::rename(QFile::encodeName(Path(QLatin1String(bundle::kTrialFile))).constData(),
                             QFile::encodeName(Path(QLatin1String(bundle::kTrialFile)) +
                                               QLatin1String(kAbandonedSuffix))
                                 .constData()) != 0)
                    continue;
                ::kill(static_cast<pid_t>(*child), SIGKILL);
                ::waitpid(static_cast<pid_t>(*child), &status, 0);
                failure =
                    QStringLiteral("its window did not show within %1 seconds.").arg(m_settings.trialSeconds);
                break;
            }
            // The loop polls every 50 ms, and meanwhile still delivers the application's pending
            // non-input events when an application object exists.
            if (QCoreApplication::instance() != nullptr)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(50);
        }
    }
    // Each failure after the mutex was released ends here, with the folder removed and the version
    // refused, before the mutex is taken back.
    Abandon(manifest.version, folderName, failure);
    m_retakeMutex();
    return false;
}

void CBundleUpdate::Abandon(const QString& version, const QString& folderName, const QString& reason)
{
    // The trial record is renamed to .abandoned and synced first. A run cut off before the end
    // then finds that record, and Settle repeats this method for it.
    const QString trial = Path(QLatin1String(bundle::kTrialFile));
    const QString abandoned = trial + QLatin1String(kAbandonedSuffix);
    ::rename(QFile::encodeName(trial).constData(), QFile::encodeName(abandoned).constData());
    syncFolder(m_settings.installFolder);
    QDir(Path(folderName)).removeRecursively();
    IniDocument refused = IniDocument::load(Path(QLatin1String(bundle::kRefusedFile)));
    refused.setValue(QStringLiteral("REFUSED"), version, reason);
    refused.save(Path(QLatin1String(bundle::kRefusedFile)));
    // The .abandoned record is removed only after the refusal has been saved.
    QFile::remove(abandoned);
    syncFolder(m_settings.installFolder);
    LogWrite(QStringLiteral("The launcher %1 is not used and will not be tried again: %2 %3 goes on.")
                 .arg(version, reason, m_settings.runningVersion));
}

bool CBundleUpdate::Settle()
{
    // The trial files are read in a fixed order: .taken first, then a pending record, then
    // .abandoned.
    const QString ownFolder = QFileInfo(m_settings.bundleFolder).fileName();
    const QString trialPath = Path(QLatin1String(bundle::kTrialFile));
    bool handOver = false;
    if (const auto taken = readTrial(trialPath + QLatin1String(kTakenSuffix))) {
        // The tried launcher reached its window; the switch it began is made whole.
        if (switchLink(m_settings.installFolder, taken->folder)) {
            QFile::remove(trialPath + QLatin1String(kTakenSuffix));
            syncFolder(m_settings.installFolder);
            handOver = taken->folder != ownFolder;
        }
    }
    // A pending trial for this launcher's own folder is left alone, since this is the launcher
    // being tried and WindowReached settles it; a pending trial for any other folder is abandoned.
    if (const auto pending = readTrial(trialPath); pending && pending->folder != ownFolder)
        Abandon(pending->version, pending->folder,
                QStringLiteral("it did not reach its window when it was tried."));
    if (const auto abandoned = readTrial(trialPath + QLatin1String(kAbandonedSuffix)))
        Abandon(abandoned->version, abandoned->folder, QStringLiteral("its trial was abandoned."));
    // Old folders are cleared only when no trial record remains pending and no hand-over is due.
    if (!handOver && !QFileInfo::exists(trialPath))
        RemoveLeftovers();
    return handOver;
}

void CBundleUpdate::RemoveLeftovers()
{
    const QString ownFolder = QFileInfo(m_settings.bundleFolder).fileName();
    const QString current = linkedFolder(m_settings.installFolder);
    const QDir install(m_settings.installFolder);
    for (const QFileInfo& entry : install.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Kept are symlinks, names that are not bundle folder names, this launcher's own folder
        // and the folder the link names.
        if (entry.isSymLink() || !bundle::IsFolderName(entry.fileName()) || entry.fileName() == ownFolder ||
            entry.fileName() == current)
            continue;
        QDir(entry.filePath()).removeRecursively();
    }
    for (const QString& name :
         {QString::fromLatin1(bundle::kDownloadFile), QString::fromLatin1(bundle::kDownloadFile) + ".sig",
          QString::fromLatin1(bundle::kLauncherLink) + QLatin1String(kLinkSuffix)}) {
        const QFileInfo leftover(Path(name));
        // isSymLink also catches a dangling link, for which exists() is false.
        if (leftover.exists() || leftover.isSymLink())
            ::unlink(QFile::encodeName(leftover.filePath()).constData());
    }
}

void CBundleUpdate::WindowReached(const QString& installFolder, const QString& bundleFolder)
{
    const QString trialPath = installFolder + QLatin1Char('/') + QLatin1String(bundle::kTrialFile);
    const std::optional<Trial> trial = readTrial(trialPath);
    // Only the launcher whose own folder the trial record names acts on it.
    if (!trial || trial->folder != QFileInfo(bundleFolder).fileName())
        return;
    const QString taken = trialPath + QLatin1String(kTakenSuffix);
    // The rename is the claim: of this rename and the trying launcher's rename to .abandoned, only
    // one can succeed.
    if (::rename(QFile::encodeName(trialPath).constData(), QFile::encodeName(taken).constData()) != 0)
        return; // abandoned: the launcher that tried this one goes on
    syncFolder(installFolder);
    if (!switchLink(installFolder, trial->folder))
        return; // the next start completes it
    QFile::remove(taken);
    syncFolder(installFolder);
    LogWrite(QStringLiteral("The launcher %1 reached its window; players start it from now on.")
                 .arg(trial->version));
}

std::optional<qint64> CBundleUpdate::StartLauncher(const QString& program)
{
    const QByteArray path = QFile::encodeName(program);
    // argv holds only the program path, as argv[0]. No file actions or attributes are given, so
    // the child inherits this environment and every descriptor not marked close-on-exec.
    char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
        return std::nullopt;
    return pid;
}

bool CBundleUpdate::HandOver(const QString& program)
{
    // The mutex is released before the spawn and not retaken, whether or not the spawn succeeds.
    m_releaseMutex();
    return StartLauncher(program).has_value();
}
