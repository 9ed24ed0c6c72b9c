/*
 * Replaces the running launcher program with a newer published one and starts it, or hands the
 * whole job to a bundle update when the launcher runs from a bundle. SelfUpdate first lets
 * CBundleUpdate decide, and only an unpublished bundle falls through to the program-only path.
 * That path reads the announced version, downloads and verifies the new file beside the launcher,
 * keeps the old file as a backup link, renames the new file over the name and starts it. Each seam
 * (RenameFile, LinkFile, StartProcess) is a step the system can refuse, and each refusal leaves
 * the old launcher under its name.
 */
#include "launcher/app/SelfUpdate.h"

#include "launcher/app/BundleUpdate.h"
#include "launcher/app/LauncherStartup.h"
#include "launcher/app/UpdateSignature.h"
#include "launcher/base/BundleLayout.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProgramVersion.h"
#include "launcher/net/HttpClient.h"
#include "platform/NamedMutex.h"
#include "platform/Shell.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void waitBriefly()
{
    QThread::msleep(10);
}
} // namespace

QByteArray TrustedUpdateKey(const QString& configured)
{
    // An empty configured key means the key built into the program is used.
    return updatesig::ParsePublicKey(configured.isEmpty() ? QStringLiteral(VS_UPDATE_PUBLIC_KEY)
                                                          : configured);
}

CSelfUpdate::CSelfUpdate(Settings settings, platform::NamedMutex* instanceMutex)
    : m_settings(std::move(settings)), m_mutex(instanceMutex)
{
}

bool CSelfUpdate::RenameFile(const QString& from, const QString& to)
{
    // rename(2) itself: QFile::rename refuses to replace an existing file.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool CSelfUpdate::LinkFile(const QString& existing, const QString& link)
{
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
}

bool CSelfUpdate::SyncFile(const QString& path)
{
    // fsync works on a read-only descriptor and flushes the file's written bytes to the disk.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void CSelfUpdate::SyncFolderOf(const QString& path)
{
    // Syncing the folder makes the rename itself durable, not only the file's bytes.
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool CSelfUpdate::StartProcess(const QString& path)
{
    // Started detached and without arguments, so the new launcher outlives this process.
    return platform::startDetachedProcess({path, {}, QString(), std::nullopt}).has_value();
}

bool CSelfUpdate::SelfUpdate()
{
    const QString launcher = m_settings.modulePath;
    const QString downloaded = launcher + QStringLiteral(".ex_");
    const QString previous = launcher + QStringLiteral(".e__");
    const QString localVersion =
        NormalizeVersionText(GetFileVersionString(launcher, QStringLiteral("ProductVersion")));
    // Deletes the backup an earlier update left; the old launcher is removed at the next start.
    QFile::remove(previous);
    waitBriefly();
    // Only NotPublished goes on to the program-only update; the two other results end the decision
    // here.
    if (const QString bundleFolder = bundle::BundleFolderOf(launcher); !bundleFolder.isEmpty()) {
        switch (UpdateBundle(bundleFolder, localVersion)) {
        case CBundleUpdate::Result::NewLauncherRuns:
            return true;
        case CBundleUpdate::Result::ThisLauncherGoes:
            return false;
        case CBundleUpdate::Result::NotPublished:
            break; // the publisher updates the program alone, as below
        }
    }

    const TextResult version =
        FetchText(m_settings.launcherDomain, m_settings.prefix + QStringLiteral("/launcher.version"), false,
                  m_settings.fetched);
    if (version.result != 0) {
        LogWrite(QStringLiteral("Launcher config file error."));
        return false;
    }
    QString object =
        m_settings.prefix + QStringLiteral("/launcher.ex_") + QString(version.text).remove(QLatin1Char('.'));
    object.remove(QLatin1Char('\n'));
    object.remove(QLatin1Char('\r'));
    // An equal version is not newer, so nothing is downloaded.
    if (VersionNumber(version.text) <= VersionNumber(localVersion))
        return false;
    if (!DownloadVerified(object, downloaded, NormalizeVersionText(version.text.trimmed())))
        return false;

    // A launcher answers to its name at every moment, whenever the process is ended: the old file is
    // kept under the backup name as a second link to the same file (a copy where links are refused), and
    // the new file takes the name in one atomic rename, once its bytes are on the disk.
    waitBriefly();
    QFile::remove(previous);
    // A hard link keeps the old file's bytes under the backup name without copying. Where links
    // are refused, a copy does the same job.
    if (!LinkFile(launcher, previous) && !QFile::copy(launcher, previous)) {
        LogWrite(
            QStringLiteral("The new launcher is not used: %1 cannot be kept as %2.").arg(launcher, previous));
        QFile::remove(downloaded);
        return false;
    }
    waitBriefly();
    // The bytes reach the disk before the rename, so a crash never leaves the name on a
    // half-written file.
    if (!SyncFile(downloaded) || !RenameFile(downloaded, launcher)) {
        LogWrite(QStringLiteral("The new launcher is not used: it cannot take the name %1 (%2).")
                     .arg(launcher, platform::systemErrorText(platform::lastErrorCode())));
        QFile::remove(downloaded);
        // The launcher name still holds the old file, so the backup is no longer needed.
        QFile::remove(previous);
        return false;
    }
    SyncFolderOf(launcher);
    waitBriefly();
    return ExecuteNewLauncher(launcher);
}

CBundleUpdate::Result CSelfUpdate::UpdateBundle(const QString& bundleFolder, const QString& localVersion)
{
    const QString installFolder = bundle::InstallFolderOf(m_settings.modulePath);
    CBundleUpdate::Settings settings{installFolder,     bundleFolder,
                                     localVersion,      m_settings.launcherDomain,
                                     m_settings.prefix, m_settings.publicKey};
    // A zero or negative value keeps CBundleUpdate's own default of 60 seconds.
    if (m_settings.bundleStartSeconds > 0)
        settings.trialSeconds = m_settings.bundleStartSeconds;
    settings.fetched = m_settings.fetched;
    CBundleUpdate update(
        settings,
        [this] {
            // Closing the mutex lets the tried launcher take it as its own single-instance lock.
            if (m_mutex != nullptr)
                m_mutex->close();
        },
        [this] {
            // Retaken only when not held, so a second create does not happen after a failed trial.
            if (m_mutex != nullptr && !m_mutex->isHeld())
                m_mutex->create(QString::fromLatin1(CLauncherStartup::kMutexName));
        });
    return update.Run();
}

bool CSelfUpdate::DownloadVerified(const QString& object, const QString& target,
                                   const QString& announcedVersion)
{
    const QString signaturePath = target + QStringLiteral(".sig");
    const auto discard = [&](const QString& reason) {
        LogWrite(QStringLiteral("The new launcher is not used: %1").arg(reason));
        QFile::remove(target);
        QFile::remove(signaturePath);
        return false;
    };
    const FileSizeResult size = QueryFileSize(m_settings.launcherDomain, object);
    // When the size query fails, this early check is skipped, and the downloaded size is checked
    // after the download instead.
    if (size.result == 0 && size.size > kMaxLauncherBytes)
        return discard(QStringLiteral("it is larger than %1 bytes.").arg(kMaxLauncherBytes));
    try {
        // The expected size is passed when it is known, otherwise 0.
        if (DownloadFile(m_settings.launcherDomain, object, target, false, size.result == 0 ? size.size : 0,
                         m_settings.fetched, 0) != 0)
            return false;
        if (DownloadFile(m_settings.launcherDomain, object + QStringLiteral(".sig"), signaturePath, false, 0,
                         m_settings.fetched, 0) != 0)
            return discard(QStringLiteral("it has no signature."));
    } catch (const FileError&) {
        return false;
    }
    if (static_cast<uint64_t>(QFileInfo(target).size()) > kMaxLauncherBytes)
        return discard(QStringLiteral("it is larger than %1 bytes.").arg(kMaxLauncherBytes));
    // Checked, read and made executable through one descriptor: a file swapped in under the name on the
    // way is never the one whose mode changes.
    QFile file;
    QString reason;
    // A negative descriptor means the signature did not verify, and reason says why.
    const int fd = updatesig::OpenVerified(target, signaturePath, m_settings.publicKey, file, &reason);
    if (fd < 0)
        return discard(reason);
    // A validly signed but older launcher served under a higher announcement must not roll the player
    // back: the version inside the file must be the announced one, which was found newer than ours.
    const qint64 length = file.size();
    // mmap refuses a zero length, so an empty file yields an empty version, which never equals the
    // announced one.
    void* data =
        length > 0 ? ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    const QString fileVersion =
        data == MAP_FAILED
            ? QString()
            : NormalizeVersionText(VersionStringIn(QByteArrayView(static_cast<const char*>(data), length),
                                                   QStringLiteral("ProductVersion")));
    if (data != MAP_FAILED)
        ::munmap(data, static_cast<size_t>(length));
    if (fileVersion != announcedVersion)
        return discard(QStringLiteral("its product version \"%1\" is not the announced \"%2\".")
                           .arg(fileVersion, announcedVersion));
    // The signature file is no longer needed once the signature has been checked.
    QFile::remove(signaturePath);
    struct stat running {};
    // The new file copies the running file's permission bits, or gets 0755 when stat fails. Adding
    // S_IRWXU makes the owner able to run it; for example, 0644 becomes 0744.
    const mode_t mode = ::stat(QFile::encodeName(m_settings.modulePath).constData(), &running) == 0
                            ? (running.st_mode & 07777)
                            : 0755;
    if (::fchmod(fd, mode | S_IRWXU) != 0)
        return discard(QStringLiteral("it cannot be made executable."));
    return true;
}

bool CSelfUpdate::ExecuteNewLauncher(const QString& path)
{
    // The new process must not find this one's instance mutex.
    if (m_mutex != nullptr)
        m_mutex->close();
    // The mutex is already closed here even when the start fails, and it is not retaken.
    if (StartProcess(path))
        return true;
    LogWrite(QStringLiteral("ExecuteNewLauncher Error : %1")
                 .arg(platform::systemErrorText(platform::lastErrorCode())));
    return false;
}
