/*
 * Downloads the server's <subDomain>/Config.ini into a temporary file and reads its service
 * settings into RequiredData. LoadRequiredData does both steps one after the other.
 * CRequiredDataPrefetch starts the download on a thread of its own when it is constructed and does
 * the read in Load(). Between the two steps, a Download value carries the result and a copy of any
 * failure cause, and the read step reports that cause after clearing the shared one.
 */
#include "launcher/action/RequiredDataFetch.h"

#include "launcher/base/FailureCause.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/IniDocument.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/HttpClient.h"

#include <QFile>

namespace {

// Any nonzero DownloadFile result, or a FileError, counts as failure. The cause is copied at once,
// so it still exists when the read step reports it, possibly on another thread.
CRequiredDataPrefetch::Download DownloadConfig(const QString& launcherDomain, const QString& subDomain,
                                               const QString& path, TransferObserver* fetched)
{
    CRequiredDataPrefetch::Download download;
    try {
        download.result = DownloadFile(launcherDomain, subDomain + QStringLiteral("/Config.ini"), path, false,
                                       0, fetched, 0);
    } catch (const FileError&) {
        download.result = 1;
    }
    if (download.result != 0)
        download.failure = LastFailureCause();
    return download;
}

std::optional<RequiredData> ReadRequiredData(const QString& launcherDomain, const QString& subDomain,
                                             const QString& path,
                                             const CRequiredDataPrefetch::Download& download)
{
    // The URL is only used in messages: it names the file when the download kept no cause of its
    // own.
    const QString url = BuildUrl(launcherDomain, subDomain + QStringLiteral("/Config.ini"));
    if (download.result != 0) {
        LogWrite(QStringLiteral("Get required data is failed."));
        // The error's text speaks of the launcher's version; the cause says which file it was.
        NoteFailureCause(QStringLiteral("the service configuration Config.ini could not be fetched: %1")
                             .arg(download.failure.isEmpty() ? url : download.failure));
        return std::nullopt;
    }
    const CINIConfig config(path);
    RequiredData data;
    data.rootUrl = config.GetString("COMMON", "COMMON.ROOT.URL");
    data.subUrl = config.GetString("COMMON", "COMMON.SUB.URL");
    data.downloadRootUrl = config.GetString("DOWNLOAD", "DOWNLOAD.ROOT.URL");
    data.downloadSubUrl = config.GetString("DOWNLOAD", "DOWNLOAD.SUB.URL");
    data.downloadFile = config.GetString("DOWNLOAD", "DOWNLOAD.FILE");
    data.patchRootUrl = config.GetString("PATCH", "PATCH.ROOT.URL");
    data.patchVersion = config.GetString("PATCH", "PATCH.VERSION");
    data.fileCheckList = config.GetString("FILECHECK", "FILECHECK.LIST");
    data.run32Bit = config.GetString("RUN", "RUN.32BIT");
    data.run64Bit = config.GetString("RUN", "RUN.64BIT");
    ReadReleaseSections(IniDocument::load(path), data);
    // An empty root URL does not fail the step. The data is still returned, with
    // contentHostProblem describing up to the first 512 bytes of the fetched file.
    if (data.rootUrl.isEmpty()) {
        QFile file(path);
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(512) : QByteArray();
        data.contentHostProblem = QStringLiteral("%1 names no content host (COMMON.ROOT.URL); it holds %2")
                                      .arg(url, DescribeServerText(head));
        LogWrite(data.contentHostProblem);
    }
    LogWrite(QStringLiteral("Get required data is end."));
    return data;
}

} // namespace

std::optional<RequiredData> LoadRequiredData(const QString& installFolder, const QString& launcherDomain,
                                             const QString& subDomain, TransferObserver* fetched)
{
    LogWrite(QStringLiteral("Get required data is start."));
    // A run that was cut off between fetching a server file and deleting it leaves the file behind.
    RemoveLeftoverServerFiles(installFolder);
    // The temporary file lives until this function returns, so it still exists while
    // ReadRequiredData parses it.
    const TemporaryServerFile temp(installFolder);
    // Cleared before the download so that a cause left by an earlier step cannot be reported as
    // this one's.
    ClearFailureCause();
    return ReadRequiredData(launcherDomain, subDomain, temp.path(),
                            DownloadConfig(launcherDomain, subDomain, temp.path(), fetched));
}

CRequiredDataPrefetch::CRequiredDataPrefetch(const QString& installFolder, const QString& launcherDomain,
                                             const QString& subDomain, std::shared_ptr<CFetchTally> fetched)
    : m_installFolder(installFolder), m_launcherDomain(launcherDomain), m_subDomain(subDomain),
      m_fetched(std::move(fetched)), m_temp(installFolder)
{
    RemoveLeftoverServerFiles(installFolder);
    // The lambda reads members through this. All of them are initialized before this assignment,
    // and the destructor waits so that none is destroyed while the thread runs.
    m_download = std::async(std::launch::async, [this] {
        return DownloadConfig(m_launcherDomain, m_subDomain, m_temp.path(), m_fetched.get());
    });
}

CRequiredDataPrefetch::~CRequiredDataPrefetch()
{
    if (m_download.valid())
        m_download.wait();
}

std::optional<RequiredData> CRequiredDataPrefetch::Load()
{
    // An invalid future means an earlier call already consumed the download with get().
    if (!m_download.valid())
        return LoadRequiredData(m_installFolder, m_launcherDomain, m_subDomain, m_fetched.get());
    LogWrite(QStringLiteral("Get required data is start."));
    // Cleared here, on the caller's thread, so the cause noted for a failed download is the one
    // copied into Download.
    ClearFailureCause();
    return ReadRequiredData(m_launcherDomain, m_subDomain, m_temp.path(), m_download.get());
}
