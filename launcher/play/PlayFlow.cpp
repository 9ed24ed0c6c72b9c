/*
 * Answers PLAY in three stages. Run reads the region and starts a worker thread that fetches the
 * service state. The thread's finished signal brings the result back, through m_context, to
 * OnServiceState on the run's thread. Maintenance shows the server's text and closes the launcher;
 * otherwise Launch writes the language tag, picks the 32-bit or 64-bit client, may offer the
 * memory expansion, starts the client and closes the launcher. Run, the finished handler and the
 * destructor share m_running and m_check, and the worker reads m_cancelled through this.
 */
#include "launcher/play/PlayFlow.h"

#include "launcher/action/ActionHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/base/TemporaryServerFile.h"
#include "launcher/job/RequiredData.h"
#include "launcher/job/ServiceSettings.h"
#include "launcher/net/HttpClient.h"
#include "launcher/net/TransferObserver.h"
#include "launcher/play/GameLaunch.h"
#include "launcher/play/MemoryExpansion.h"

#include <QFile>
#include <QThread>
#include <memory>

namespace {

// The message table's error number, shown both when there is no token and when the client fails to
// start.
constexpr int kGameStartError = 800;

// Tells a download that the launcher is closing.
class CancelWatch : public TransferObserver {
public:
    explicit CancelWatch(const std::function<bool()>& cancelled) : m_cancelled(cancelled) {}
    void TransferProgress(uint64_t, uint64_t, uint64_t) override {}
    // An empty function never cancels.
    bool TransferCancelled() const override { return m_cancelled && m_cancelled(); }

private:
    // Only a reference is kept, so the watch must not outlive the function it was given; Download
    // creates it in its own frame for that reason.
    const std::function<bool()>& m_cancelled;
};

// A download whose local file cannot be written counts as a failed download here.
int Download(const QString& host, const QString& object, const QString& localFile,
             const std::function<bool()>& cancelled)
{
    CancelWatch watch(cancelled);
    try {
        return DownloadFile(host, object, localFile, false, 0, &watch, 0);
    } catch (const FileError&) {
        // Download treats 0 as success, as FetchServiceState reads it, so returning 1 makes a
        // write failure look like any other failed download.
        return 1;
    }
}

bool IsNorthAmerica(const QString& region)
{
    // Compares the whole string, ignoring case: "north america" matches, "North America West" does
    // not.
    return region.compare(QLatin1String("North America"), Qt::CaseInsensitive) == 0;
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
        // An empty tag makes Launch leave Resource.ini untouched.
        return {};
    }
}

ServiceState FetchServiceState(const QString& installFolder, const QString& host, const QString& subDomain,
                               const QString& region, const std::function<bool()>& cancelled)
{
    const bool northAmerica = IsNorthAmerica(region);
    const QString section = northAmerica ? QStringLiteral("LAUNCHER_MAINTENANCE_MSG_NA")
                                         : QStringLiteral("LAUNCHER_MAINTENANCE_MSG_EU");
    ServiceState state;
    {
        // Gone again when read, or when the download failed and left a part of it.
        const TemporaryServerFile temp(installFolder);
        // Any nonzero result leaves state at its defaults: no maintenance and an empty message.
        if (Download(host, subDomain + QStringLiteral("/State.ini"), temp.path(), cancelled) == 0) {
            const CINIConfig stateIni(temp.path());
            const QString enable = stateIni.GetString(section, "ENABLE");
            // Only "true", in any case, turns maintenance on; "1" or "yes" do not.
            state.maintenance = enable.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            if (state.maintenance) {
                state.message = stateIni.GetString(section, "MESSAGE");
                // The file writes line breaks as a backslash followed by n, so "Back soon\nSorry"
                // becomes two lines.
                state.message.replace(QLatin1String("\\n"), QLatin1String("\n"));
            }
        }
    }
    // Maintenance, or a launcher that is closing, skips the service file, because the flow ends
    // without starting the game.
    if (state.maintenance || (cancelled && cancelled()))
        return state;
    const QString local = installFolder + QStringLiteral("/service.ini");
    // Removed first so that a failed download leaves no service.ini from an earlier run for the
    // game to read.
    QFile::remove(local);
    // The game reads this file, the launcher never does; a failed fetch is the game's to notice.
    Download(host,
             subDomain +
                 (northAmerica ? QStringLiteral("/service_na.ini") : QStringLiteral("/service_eu.ini")),
             local, cancelled);
    return state;
}

CPlayFlow::CPlayFlow(CActionManager& manager, IActionHost& host, PlayFlowParts parts)
    : m_manager(manager), m_host(host), m_parts(std::move(parts))
{
}

CPlayFlow::~CPlayFlow()
{
    if (m_check == nullptr)
        return;
    // Its result must not come back to a flow that has gone.
    QObject::disconnect(m_check, nullptr, &m_context, nullptr);
    // Set after the disconnect, so the worker's next poll ends its download; wait then blocks
    // until the thread's lambda has returned.
    m_cancelled = true;
    m_check->wait();
    delete m_check;
}

void CPlayFlow::Run(const QString& token)
{
    if (m_running) {
        LogWrite(QStringLiteral("The page's play token is ignored: the game is already being started."));
        return;
    }
    // Set before the thread starts, so a token arriving during the check or during any box shown
    // later is dropped.
    m_running = true;
    // Read here, on the run's thread: the options dialog may write launcher.config while the check runs.
    m_region =
        CINIConfig(InstallFile(QStringLiteral("launcher.config"))).GetString("LAUNCHER.CONFIG", "Region");
    // Shared, so the result lives until both the worker's lambda and the finished handler are done
    // with it.
    auto state = std::make_shared<ServiceState>();
    // The lambda copies folder, host, sub-domain and region here, on the run's thread, so the
    // worker reads no member but m_cancelled.
    m_check = QThread::create([state, folder = m_host.InstallFolder(), host = ServiceHost(),
                               subDomain = m_host.Service().subDomain, region = m_region, this] {
        *state = FetchServiceState(folder, host, subDomain, region, [this] { return m_cancelled.load(); });
    });
    QObject::connect(m_check, &QThread::finished, &m_context, [this, state, token] {
        // The handler runs on m_context's thread, the run's thread; wait makes sure the thread has
        // fully ended before it is deleted.
        m_check->wait();
        delete m_check;
        // Cleared before OnServiceState, so the destructor finds no thread to wait on and a later
        // Run can set a new one.
        m_check = nullptr;
        OnServiceState(*state, token);
    });
    m_check->start();
}

void CPlayFlow::OnServiceState(const ServiceState& state, const QString& token)
{
    if (state.maintenance) {
        m_host.View().ShowMessageBox(MSGBOX_INFO, Message::Verbatim(state.message), false);
        m_manager.CloseLauncher();
        return;
    }
    // A flow that closed the launcher stays the last one: a token still queued starts no second game.
    m_running = !Launch(token);
}

QString CPlayFlow::InstallFile(const QString& name) const
{
    return m_host.InstallFolder() + QLatin1Char('/') + name;
}

QString CPlayFlow::ServiceHost() const
{
    const QString domain = m_host.Service().launcherDomain;
    const QString alternate = m_parts.alternateCdnHost;
    // For example, a domain that contains the alternate host anywhere, in any case, is replaced
    // whole by originDomain.
    if (!alternate.isEmpty() && domain.contains(alternate, Qt::CaseInsensitive))
        return m_parts.originDomain;
    return domain;
}

bool CPlayFlow::Launch(const QString& token)
{
    const QString tag = ResourceLanguageTag(m_host.Language().Index());
    if (!tag.isEmpty())
        CINIConfig(InstallFile(QStringLiteral("Resource.ini"))).WriteString("SERVICE", "RES", tag);

    const RequiredData& data = m_manager.Config();
    // All of these must hold: both program names longer than one character, a 64-bit check
    // present, and that check returning true. Otherwise the 32-bit client in bin is used.
    const bool use64 = data.run32Bit.size() > 1 && data.run64Bit.size() > 1 &&
                       m_parts.systemRuns64BitPrograms && m_parts.systemRuns64BitPrograms();
    QString folder;
    QString program;
    if (use64) {
        folder = InstallFile(QStringLiteral("bin64"));
        program = data.run64Bit;
    } else {
        folder = InstallFile(QStringLiteral("bin"));
        program = data.run32Bit;
        if (m_parts.addressSpace != nullptr)
            OfferMemoryExpansion(m_host.View(), m_host.InstallFolder(), *m_parts.addressSpace);
    }
    // Runs before the token check, so the option file is ensured even when no game starts.
    if (m_parts.checkGameOptions)
        m_parts.checkGameOptions();

    // With no token the launcher stays open and the flow can run again.
    if (token.isEmpty()) {
        m_host.View().ShowMessageBox(MSGBOX_INFO, Message::Error(kGameStartError), false);
        return false;
    }
    if (!IsBareFileName(program))
        LogWrite(QStringLiteral("The game program \"%1\" is not a file name of the game folder; not started.")
                     .arg(program));
    // A failed start is reported, and the launcher still closes below.
    if (!LaunchClient(folder, program, token)) {
        ShowErrorBox(m_host.View(), Message::Error(kGameStartError), false, m_host.SessionId(),
                     m_host.Language().Index());
    }
    m_manager.CloseLauncher();
    return true;
}
