#include "launcher/work/BlockDownload.h"

#include "launcher/action/RequiredData.h"
#include "launcher/action/WorkProgress.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/net/TransferCounters.h"
#include "launcher/work/BlockDownloader.h"

CBCAD::CBCAD(CWorkProgress* progress) : CWorkImp(progress)
{
    const RequiredData& data = requiredData();
    m_contentHost = data.rootUrl;
    m_containerPath =
        QStringList{data.subUrl, data.downloadRootUrl, data.downloadSubUrl, data.downloadFile}.join('/');
    while (m_containerPath.contains(QLatin1String("//")))
        m_containerPath.replace(QLatin1String("//"), QLatin1String("/"));
    m_installFolder = processValues().installFolder;
    BeginJob(WORK_DOWNLOAD);
}

int CBCAD::Run()
{
    SetRunState(STATE_RUNNING);
    LogWrite(QStringLiteral("BCAD action is start."));
    CWorkProgress* progress = m_progress;
    BlockDownloadNotifications notify;
    notify.error = [this](uint32_t code) {
        m_errorCode = code;
        ReportError(405, QString::number(code));
    };
    notify.begin = [progress](uint32_t, uint32_t, uint64_t total) {
        progress->SetPhase(PHASE_READY);
        progress->SetJobTotal(total);
        progress->SetItemTotal(total);
        progress->Notify();
        return !progress->CancelRequested();
    };
    notify.fileStart = [progress](const QString& path, uint32_t, uint32_t) {
        progress->SetPhase(PHASE_RUNNING);
        progress->SetItemName(path);
        progress->Notify();
        return !progress->CancelRequested();
    };
    notify.bytes = [progress](uint64_t done, uint64_t) {
        transferCounters().download1 = done;
        transferCounters().download2 = done;
        progress->SetItemDone(done);
        progress->SetJobDone(done);
        progress->Notify();
    };
    notify.finished = [progress] {
        progress->SetPhase(PHASE_DONE);
        progress->Notify();
    };
    BlockDownloader downloader(m_contentHost, 80, m_containerPath, m_installFolder, notify);
    // A publisher whose servers limit connections per client can lower this; 0 keeps the default.
    const CINIConfig service(m_installFolder + QStringLiteral("/DefaultService.ini"));
    if (const uint32_t connections = service.GetUInt("RUN", "DOWNLOADCONNECTIONS", 0, 10); connections > 0)
        downloader.SetConnections(static_cast<int>(std::min<uint32_t>(connections, 16)));
    downloader.Run();
    SetRunState(STATE_FINISHED);
    if (m_errorCode != 0)
        return 0;
    LogWrite(QStringLiteral("BCAD action is end."));
    return 1;
}
