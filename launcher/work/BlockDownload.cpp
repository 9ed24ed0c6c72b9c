/*
 * Runs the client download as a job. CBCAD connects a BlockDownloader's notifications to the
 * progress stream and turns the downloader's numeric error into a failure cause in words.
 * describeBlockError covers local, checksum and stop codes, then transfer codes above
 * BLOCK_TRANSFER_BASE, and reads anything else below that base as a manifest error. failedOnHosts
 * decides which codes a host is to blame for.
 */
#include "launcher/work/BlockDownload.h"

#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/RangedGet.h"
#include "launcher/work/BlockDownloader.h"
#include "launcher/work/InstallCheck.h"

namespace {

// The downloader's error code in words, with the file it was working on.
QString describeBlockError(uint32_t code, const QString& container, const QString& folder,
                           const QString& file, const QString& systemCause)
{
    const QString target = file.isEmpty() ? folder : folder + QLatin1Char('/') + file;
    switch (code) {
    case BLOCK_WRITE_FAILED:
        return systemCause.isEmpty() ? QStringLiteral("%1: cannot be written").arg(target)
                                     : QStringLiteral("%1: cannot be written: %2").arg(target, systemCause);
    case BLOCK_CRC_MISMATCH:
        return QStringLiteral("%1: the bytes received from %2 do not match its checksum")
            .arg(target, container);
    case BLOCK_FOLDER_FAILED:
        return QStringLiteral("%1: cannot be created or written").arg(folder);
    case BLOCK_REFUSED:
        return QStringLiteral("the download was stopped");
    case container::MANIFEST_UNSAFE_NAME:
        // systemCause names the file, relative to the folder.
        return systemCause.isEmpty()
                   ? QStringLiteral("%1: the container names a file that may not be written").arg(container)
                   : QStringLiteral("%1/%2").arg(folder, systemCause);
    default:
        break;
    }
    // A transfer code is stored as BLOCK_TRANSFER_BASE plus the ranged-get code. The difference
    // means something only for codes at or above the base, which each test below checks.
    const int transfer = static_cast<int>(code - uint32_t{BLOCK_TRANSFER_BASE});
    if (code >= BLOCK_TRANSFER_BASE && transfer >= RANGED_STATUS_BASE && transfer < RANGED_EMPTY_LENGTH)
        return QStringLiteral("%1 from %2 (for %3)").arg(RangedGet::Describe(transfer), container, target);
    // A proxy in the way is what could not be reached, not the server behind it.
    const QString proxy = ProxyFor(BuildUrl(container, QString()));
    // A failed connection or a missing response is put on the proxy only when one is set for the
    // container's address.
    if (code >= BLOCK_TRANSFER_BASE && !proxy.isEmpty() &&
        (transfer == RANGED_CONNECT_FAILED || transfer == RANGED_NO_RESPONSE))
        return QStringLiteral("%1 (for %2): the proxy %3 cannot be reached or refused the connection "
                              "(transfer error %4)")
            .arg(container, target, proxy)
            .arg(transfer);
    if (code >= BLOCK_TRANSFER_BASE)
        return QStringLiteral("%1 (for %2): %3 (transfer error %4)")
            .arg(container, target, RangedGet::Describe(transfer))
            .arg(transfer);
    return QStringLiteral("%1: the container's manifest is unreadable (error %2)").arg(container).arg(code);
}

// Whether the code is what a host answered (or failed to), rather than the local disk or the player.
bool failedOnHosts(uint32_t code)
{
    // Hosts are blamed for a checksum mismatch and for every transfer error except a refused one.
    // Write, folder and disk-room failures belong to the local side.
    return code == BLOCK_CRC_MISMATCH ||
           (code >= BLOCK_TRANSFER_BASE && code != uint32_t{BLOCK_TRANSFER_BASE} + RANGED_REFUSED);
}

} // namespace

CBCAD::CBCAD(CWorkProgress* progress, const RequiredData& config, QString installFolder, int connections)
    : CWorkImp(progress), m_connections(connections), m_config(config),
      m_containerPath(ContainerObjectPath(config)), m_installFolder(std::move(installFolder))
{
}

int CBCAD::Run()
{
    SetRunState(STATE_RUNNING);
    LogWrite(QStringLiteral("BCAD action is start."));
    CWorkProgress* progress = m_progress;
    // The callbacks hold references to this function's locals. The downloader that calls them is
    // also a local, declared after them, so it is destroyed before them.
    BlockDownloadNotifications notify;
    QString currentFile;
    // Stays null until the downloader exists. It is set before the run so the error callback can
    // read the shortage and the hosts.
    const BlockDownloader* downloader = nullptr;
    notify.error = [this, &currentFile, &downloader](uint32_t code, const QString& file,
                                                     const QString& systemCause) {
        // Any code recorded here makes Run return 0.
        m_errorCode = code;
        // A lack of disk room with a measured shortage is reported as that shortage instead of the
        // generic error.
        if (code == BLOCK_NO_SPACE && downloader != nullptr && downloader->Shortage()) {
            const DiskShortage& shortage = *downloader->Shortage();
            NoteFailureCause(ShortageCause(shortage));
            ReportError(402, ShortageDetail(shortage));
            return;
        }
        // With several ranges at once, the file announced last may belong to another one.
        const QString target = file.isEmpty() ? currentFile : file;
        const HostPool& hosts = downloader->Hosts();
        if (m_config.NoteMissingContentHost()) {
        } else if (hosts.size() > 1 && failedOnHosts(code) && !hosts.failures().isEmpty()) {
            // Each host with its own reason: the publisher sees which mirror is down and why.
            const QString what =
                target.isEmpty()
                    ? m_containerPath
                    : QStringLiteral("%1 (for %2/%3)").arg(m_containerPath, m_installFolder, target);
            NoteFailureCause(QStringLiteral("%1 failed on every host: %2").arg(what, hosts.failures()));
        } else {
            // The container is named by its full address: the root URL, then the path.
            NoteFailureCause(describeBlockError(code, m_config.rootUrl + QLatin1Char('/') + m_containerPath,
                                                m_installFolder, target, systemCause));
        }
        // The numeric code goes out verbatim, whatever cause was noted above.
        ReportError(405, Message::Verbatim(QString::number(code)));
    };
    // Opens the download step with the manifest's total size. A cancel already requested stops the
    // run before any file.
    notify.begin = [progress](uint32_t, uint32_t, uint64_t total) {
        progress->Started(WORK_DOWNLOAD, total);
        return !progress->CancelRequested();
    };
    notify.fileStart = [progress, &currentFile](const QString& path, uint32_t, uint32_t) {
        currentFile = path;
        progress->SetItem(path);
        progress->Progress();
        return !progress->CancelRequested();
    };
    bool originKnown = false;
    // received is what this call brought over the network; done also counts bytes already found on
    // disk.
    notify.bytes = [progress, &originKnown](uint64_t done, uint64_t total, uint64_t received) {
        progress->AddNetworkBytes(received);
        // The page hears whether this download goes on from what an earlier one left.
        if (!originKnown && done > 0) {
            originKnown = true;
            progress->SetPageEvent(done > received ? PAGE_EVENT_CONTINUED_DOWNLOAD
                                                   : PAGE_EVENT_FRESH_DOWNLOAD);
        }
        progress->Progress(done, total);
    };
    notify.stopRequested = [progress] { return progress->CancelRequested(); };
    // The downloader calls this only after a run that ended without error.
    notify.finished = [progress] { progress->Finished(); };
    BlockDownloader blockDownloader(m_config.ContentHosts(), 80, m_containerPath, m_installFolder, notify);
    downloader = &blockDownloader;
    // A publisher whose servers limit connections per client can lower this.
    if (m_connections > 0)
        blockDownloader.SetConnections(m_connections);
    blockDownloader.Run();
    // The state is finished whatever the outcome; the result depends on the error code alone.
    SetRunState(STATE_FINISHED);
    if (m_errorCode != 0)
        return 0;
    LogWrite(QStringLiteral("BCAD action is end."));
    return 1;
}
