#include "launcher/action/RequiredDataFetch.h"

#include "launcher/base/FailureCause.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/IniDocument.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/TemporaryServerFile.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/HttpClient.h"

#include <QFile>

std::optional<RequiredData> LoadRequiredData(const QString& launcherDomain, const QString& subDomain)
{
    LogWrite(QStringLiteral("Get required data is start."));
    // A run that was cut off between fetching a server file and deleting it leaves the file behind.
    RemoveLeftoverServerFiles();
    const TemporaryServerFile temp;
    const QString object = subDomain + QStringLiteral("/Config.ini");
    const QString url = BuildUrl(launcherDomain, object);
    ClearFailureCause();
    int result = 1;
    try {
        result = DownloadFile(launcherDomain, object, temp.path(), false, 0, nullptr, 0);
    } catch (const FileError&) {
        result = 1;
    }
    if (result != 0) {
        LogWrite(QStringLiteral("Get required data is failed."));
        // The error's text speaks of the launcher's version; the cause says which file it was.
        const QString why = LastFailureCause();
        NoteFailureCause(QStringLiteral("the service configuration Config.ini could not be fetched: %1")
                             .arg(why.isEmpty() ? url : why));
        return std::nullopt;
    }
    const CINIConfig config(temp.path());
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
    ReadReleaseSections(IniDocument::load(temp.path()), data);
    if (data.rootUrl.isEmpty()) {
        QFile file(temp.path());
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(512) : QByteArray();
        data.contentHostProblem = QStringLiteral("%1 names no content host (COMMON.ROOT.URL); it holds %2")
                                      .arg(url, DescribeServerText(head));
        LogWrite(data.contentHostProblem);
    }
    LogWrite(QStringLiteral("Get required data is end."));
    return data;
}
