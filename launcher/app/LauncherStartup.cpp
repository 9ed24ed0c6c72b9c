#include "launcher/app/LauncherStartup.h"

#include "launcher/action/RequiredDataFetch.h"
#include "launcher/app/SelfUpdate.h"
#include "launcher/base/BundleLayout.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/FetchTally.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <future>

namespace {

// Runs work on a thread of its own while this thread goes on handling its events (the loading dialog
// paints and answers the desktop); returns what the work returned.
bool WhileEventsFlow(const std::function<bool()>& work)
{
    if (QCoreApplication::instance() == nullptr)
        return work();
    QEventLoop loop;
    std::future<bool> result = std::async(std::launch::async, [&] {
        const bool value = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        return value;
    });
    loop.exec();
    return result.get();
}

} // namespace

CLauncherStartup::CLauncherStartup(const QString& modulePath, StartupWindows& windows)
    : m_modulePath(modulePath), m_windows(windows)
{
}

bool CLauncherStartup::InitInstance(const QString& commandLine)
{
    if (!m_mutex.create(QString::fromLatin1(kMutexName))) {
        ReportLockUnavailable();
        return false;
    }
    if (m_mutex.alreadyExisted()) {
        m_ending = Ending::SecondInstance;
        return false;
    }
    StartupOutcome outcome;
    outcome.sessionId = MakeSessionId();
    outcome.uninstallMode = IsUninstallCommandLine(commandLine.trimmed());
    // A bundled launcher runs from its bundle folder inside the game folder.
    outcome.moduleFolder = bundle::InstallFolderOf(m_modulePath);
    outcome.bundleFolder = bundle::BundleFolderOf(m_modulePath);
    CLogFile::instance().open(outcome.moduleFolder);
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is started. (%1)").arg(outcome.sessionId));

    outcome.settings = ReadDefaultService(outcome.moduleFolder);
    ApplyExtraCa(outcome.settings);
    outcome.transfers = ApplyTransferSettings(outcome.moduleFolder);
    outcome.fetched = std::make_shared<CFetchTally>();
    // The dialog is up at once: the server may take seconds, and every second without a window looks
    // like a launcher that did not start.
    m_windows.ShowLoading(m_startupDone);
    WhileEventsFlow([&outcome] {
        FetchWebSettings(outcome.settings, outcome.moduleFolder, outcome.fetched.get());
        return true;
    });
    m_windows.SetLoadingMessage(outcome.settings.loadingMessage);
    // The endpoint is settled: the service configuration comes while the self-update check runs.
    outcome.requiredData = std::make_shared<CRequiredDataPrefetch>(
        outcome.moduleFolder, outcome.settings.launcherDomain, outcome.settings.subDomain, outcome.fetched);

    CSelfUpdate update({m_modulePath, outcome.settings.launcherDomain, outcome.settings.prefix,
                        TrustedUpdateKey(outcome.settings.updatePublicKey),
                        outcome.settings.bundleStartSeconds, outcome.fetched.get()},
                       &m_mutex);
    const bool updated = WhileEventsFlow([&update] { return update.SelfUpdate(); });
    m_startupDone = 1;
    if (updated) {
        LogWrite(QStringLiteral("SelfUpdate is success. restrart new launcher."));
        CLogFile::instance().close();
        m_ending = Ending::SelfUpdated;
        return false;
    }
    outcome.language = SettleLanguage(outcome.moduleFolder);
    m_windows.RunMainWindow(outcome);
    m_mutex.close();
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is ended."));
    m_ending = Ending::MainWindowClosed;
    return false;
}

void CLauncherStartup::ReportLockUnavailable()
{
    // Not a second copy: no copy can run until the player or the system mends the cause, so it is said
    // instead of ending without a sign.
    m_ending = Ending::LockUnavailable;
    const QString folder = QFileInfo(m_modulePath).absolutePath();
    CLogFile::instance().open(folder);
    const QString cause = m_mutex.failure();
    LogWrite(QStringLiteral("The launcher's single-instance lock cannot be taken: %1").arg(cause));
    m_windows.ShowStartupError(300, cause, SettleLanguage(folder));
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is ended."));
}
