#include "launcher/app/LauncherStartup.h"

#include "launcher/app/SelfUpdate.h"
#include "launcher/base/BundleLayout.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProcessValues.h"

#include <QFileInfo>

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
    ProcessValues& values = processValues();
    const QString sessionId = MakeSessionId();
    if (!sessionId.isEmpty())
        values.sessionId = sessionId;

    StartupOutcome outcome;
    outcome.uninstallMode = IsUninstallCommandLine(commandLine.trimmed());
    // A bundled launcher runs from its bundle folder inside the game folder.
    outcome.moduleFolder = bundle::InstallFolderOf(m_modulePath);
    outcome.bundleFolder = bundle::BundleFolderOf(m_modulePath);
    CLogFile::instance().open(outcome.moduleFolder);
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is started. (%1)").arg(values.sessionId));
    values.installFolder = outcome.moduleFolder;

    outcome.settings = ReadDefaultService(outcome.moduleFolder);
    ApplyExtraCa(outcome.settings);
    outcome.transfers = ApplyTransferSettings(outcome.moduleFolder);
    values.betaFlag = outcome.settings.beta ? 1 : 0;
    FetchWebSettings(outcome.settings);
    m_windows.ShowLoading(outcome.settings.loadingMessage);

    CSelfUpdate update({m_modulePath, outcome.settings.launcherDomain, outcome.settings.prefix,
                        TrustedUpdateKey(outcome.settings.updatePublicKey),
                        outcome.settings.bundleStartSeconds},
                       &m_mutex);
    const bool updated = update.SelfUpdate();
    values.startupDone = 1;
    if (updated) {
        LogWrite(QStringLiteral("SelfUpdate is success. restrart new launcher."));
        CLogFile::instance().close();
        m_ending = Ending::SelfUpdated;
        return false;
    }
    values.languageIndex = SettleLanguage(outcome.moduleFolder);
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
    processValues().languageIndex = SettleLanguage(folder);
    m_windows.ShowStartupError(300, cause);
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is ended."));
}
