#include "launcher/play/PlayFlow.h"

#include "launcher/action/ActionHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/job/RequiredData.h"
#include "launcher/net/HttpClient.h"
#include "launcher/play/GameLaunch.h"
#include "launcher/play/MemoryExpansion.h"

#include <QFile>

namespace {

constexpr int kGameStartError = 800;

// A download whose local file cannot be written counts as a failed download here.
int Download(const QString& host, const QString& object, const QString& localFile)
{
    try {
        return DownloadFile(host, object, localFile, false, 0, nullptr, 0);
    } catch (const FileError&) {
        return 1;
    }
}

} // namespace

QString ResourceLanguageTag(int languageIndex)
{
    switch (languageIndex) {
    case LANG_ENGLISH:
        return QStringLiteral("_EN_");
    case LANG_FRENCH:
        return QStringLiteral("_FR_");
    case LANG_GERMAN:
        return QStringLiteral("_DE_");
    default:
        return {};
    }
}

CPlayFlow::CPlayFlow(CActionManager& manager, IActionHost& host, PlayFlowParts parts)
    : m_manager(manager), m_host(host), m_parts(std::move(parts))
{
}

void CPlayFlow::Run()
{
    if (CheckService())
        Launch();
}

bool CPlayFlow::IsNorthAmerica() const
{
    return m_region.compare(QLatin1String("North America"), Qt::CaseInsensitive) == 0;
}

QString CPlayFlow::ServiceHost() const
{
    const QString domain = m_host.LauncherDomain();
    const QString alternate = m_parts.alternateCdnHost;
    if (!alternate.isEmpty() && domain.contains(alternate, Qt::CaseInsensitive))
        return m_parts.originDomain;
    return domain;
}

bool CPlayFlow::CheckService()
{
    m_region =
        CINIConfig(installPath(QStringLiteral("launcher.config"))).GetString("LAUNCHER.CONFIG", "Region");
    const QString section = IsNorthAmerica() ? QStringLiteral("LAUNCHER_MAINTENANCE_MSG_NA")
                                             : QStringLiteral("LAUNCHER_MAINTENANCE_MSG_EU");
    const QString temp = TemporaryServerFilePath();
    const QString host = ServiceHost();
    if (Download(host, m_host.SubDomain() + QStringLiteral("/State.ini"), temp) == 0) {
        const CINIConfig state(temp);
        const QString enable = state.GetString(section, "ENABLE");
        QString message = state.GetString(section, "MESSAGE");
        message.replace(QLatin1String("\\n"), QLatin1String("\n"));
        if (enable.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            m_host.ShowMessageBox(MSGBOX_INFO, message, false);
            QFile::remove(temp);
            m_manager.CloseLauncher();
            return false;
        }
    }
    // A failed download can leave a partial file behind, which must not stay in the game folder either.
    QFile::remove(temp);
    FetchServiceFile(host);
    return true;
}

void CPlayFlow::FetchServiceFile(const QString& host)
{
    const QString object = m_host.SubDomain() + (IsNorthAmerica() ? QStringLiteral("/service_na.ini")
                                                                  : QStringLiteral("/service_eu.ini"));
    const QString local = installPath(QStringLiteral("service.ini"));
    QFile::remove(local);
    // The game reads this file, the launcher never does; a failed fetch is the game's to notice.
    Download(host, object, local);
}

void CPlayFlow::Launch()
{
    const int language = processValues().languageIndex;
    const QString tag = ResourceLanguageTag(language);
    if (!tag.isEmpty())
        CINIConfig(installPath(QStringLiteral("Resource.ini"))).WriteString("SERVICE", "RES", tag);

    const RequiredData& data = requiredData();
    const bool use64 = data.run32Bit.size() > 1 && data.run64Bit.size() > 1 &&
                       m_parts.systemRuns64BitPrograms && m_parts.systemRuns64BitPrograms();
    QString folder;
    QString program;
    if (use64) {
        folder = installPath(QStringLiteral("bin64"));
        program = data.run64Bit;
    } else {
        folder = installPath(QStringLiteral("bin"));
        program = data.run32Bit;
        if (m_parts.addressSpace != nullptr)
            OfferMemoryExpansion(m_host, *m_parts.addressSpace, language);
    }
    if (m_parts.checkGameOptions)
        m_parts.checkGameOptions();

    const QString token = m_parts.playToken ? m_parts.playToken() : QString();
    if (token.isEmpty()) {
        m_host.ShowMessageBox(MSGBOX_INFO, Lookup(language, kGameStartError), false);
        return;
    }
    if (!IsBareFileName(program))
        LogWrite(QStringLiteral("The game program \"%1\" is not a file name of the game folder; not started.")
                     .arg(program));
    if (!LaunchClient(folder, program, token)) {
        const QString text = Lookup(language, kGameStartError);
        m_host.ShowMessageBox(MSGBOX_INFO, text, false);
        const ErrorReport report = BuildErrorReport(kGameStartError, text, processValues().sessionId);
        m_host.SendPageEvent(report.event, report.value);
    }
    m_manager.CloseLauncher();
}
