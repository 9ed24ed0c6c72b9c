#include "launcher/action/RequiredDataFetch.h"

#include "launcher/base/INIConfig.h"
#include "launcher/base/IniDocument.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/base/TemporaryServerFile.h"
#include "launcher/job/RequiredData.h"
#include "launcher/net/HttpClient.h"

int LoadRequiredData(const QString& launcherDomain, const QString& subDomain)
{
    LogWrite(QStringLiteral("Get required data is start."));
    // A run that was cut off between fetching a server file and deleting it leaves the file behind.
    RemoveLeftoverServerFiles();
    const TemporaryServerFile temp;
    int result = 1;
    try {
        result = DownloadFile(launcherDomain, subDomain + QStringLiteral("/Config.ini"), temp.path(), false,
                              0, nullptr, 0);
    } catch (const FileError&) {
        result = 1;
    }
    if (result != 0) {
        LogWrite(QStringLiteral("Get required data is failed."));
        return 0;
    }
    const CINIConfig config(temp.path());
    RequiredData& data = requiredData();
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
    ReadReleaseSections(IniDocument::load(temp), data);
    LogWrite(QStringLiteral("Get required data is end."));
    return 1;
}
