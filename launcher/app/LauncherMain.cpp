// QZGlobalLauncher: the player's launcher. Runs the start-up sequence with its windows (the loading
// dialog, then the main window's modal run) in the folder of its own program file, the game's folder.

#include "browser/ClientApp.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/action/RequiredDataFetch.h"
#include "launcher/app/BundleUpdate.h"
#include "launcher/app/LauncherStartup.h"
#include "launcher/app/StartupSettings.h"
#include "launcher/base/MessageTable.h"
#include "launcher/ui/GamePlay.h"
#include "launcher/ui/LoadingDlg.h"
#include "launcher/ui/MainWindowPage.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"
#include "launcher/ui/QZMessageBox.h"
#include "launcher/ui/SkinFonts.h"
#include "launcher/work/GameMenuEntry.h"
#include "launcher/work/WorkItems.h"
#include "platform/SystemInfo.h"
#include "platform/TaskbarProgress.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>

namespace {

// The desktop menu entry the game's installer creates; docks find the taskbar button by it.
constexpr const char* kDesktopEntry = "Vessaria Online";

// Tells a whole-bundle update that this launcher reached its window, the first time the window shows.
class WindowReachedWatch : public QObject {
public:
    WindowReachedWatch(QWidget& window, StartupOutcome outcome) : m_outcome(std::move(outcome))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !m_reached) {
            m_reached = true;
            CBundleUpdate::WindowReached(m_outcome.moduleFolder, m_outcome.bundleFolder);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    StartupOutcome m_outcome;
    bool m_reached = false;
};

// The game's icon in the icon theme's sizes, as the skin draws it.
QMap<int, QByteArray> SkinIcons()
{
    QMap<int, QByteArray> icons;
    for (const int size : CGameMenuEntry::IconSizes()) {
        QFile file(QStringLiteral(":/skin/128-%1.png").arg(size));
        if (file.open(QIODevice::ReadOnly))
            icons.insert(size, file.readAll());
    }
    return icons;
}

class WindowedStartup : public StartupWindows {
public:
    explicit WindowedStartup(std::chrono::steady_clock::time_point started) : m_started(started) {}

    void ShowLoading(const std::atomic<int>& startupDone) override
    {
        m_loading = std::make_unique<CLoadingDlg>();
        m_loading->WatchStartup(startupDone);
        m_loading->show();
    }

    void SetLoadingMessage(const QString& message) override { m_loading->SetLoadingText(message); }

    void RunMainWindow(const StartupOutcome& outcome) override
    {
        // Files only, on a thread of its own: the window and the page need none of it.
        std::future<void> menuEntry;
        if (!outcome.uninstallMode)
            menuEntry = std::async(std::launch::async, [folder = outcome.moduleFolder, icons = SkinIcons()] {
                CGameMenuEntry::Settle(folder, folder + QStringLiteral("/QZGlobalLauncher"), icons);
            });
        browser::ClientApp::UseProxy(outcome.transfers.proxy);
        RunOptions options;
        options.installFolder = outcome.moduleFolder;
        options.sessionId = outcome.sessionId;
        options.service = outcome.settings;
        options.language = outcome.language;
        options.fetched = outcome.fetched;
        options.uninstallMode = outcome.uninstallMode;
        options.jobs = GameWorkItems(outcome.settings, outcome.moduleFolder);
        options.timeCheck = true;
        options.startedAt = m_started;
        if (outcome.requiredData)
            options.requiredData = [prefetch = outcome.requiredData] { return prefetch->Load(); };
        CLauncherRun run(std::move(options));
        LauncherWindowSetup setup;
        setup.startAddress = outcome.settings.startAddress;
        // A cap the player saved takes effect at once, a proxy with the next transfer.
        setup.optionsDialog = [folder = outcome.moduleFolder, &language = run.Language()](QWidget* parent) {
            const bool saved = RunGameOptionsDialog(parent, folder, language);
            if (saved)
                ApplyTransferSettings(folder);
            return saved;
        };
        CQZGlobalLauncherDlg window(run, std::move(setup));
        CGamePlay play(run, DefaultLauncherDomain(), AlternateCdnHost());
        // The steps' cadence counts from the program's start; the browser engine's start, which blocks this
        // thread for a while, passes within the first step's wait.
        run.Start();
        CMainWindowPage page(window);
        platform::TaskbarProgress taskbar(QString::fromLatin1(kDesktopEntry) + QStringLiteral(".desktop"));
        if (taskbar.IsAvailable())
            window.SetTaskbar(&taskbar);
        std::unique_ptr<WindowReachedWatch> watch;
        if (!outcome.bundleFolder.isEmpty())
            watch = std::make_unique<WindowReachedWatch>(window, outcome);
        window.exec();
    }

    void ShowStartupError(int code, const QString& cause, int language) override
    {
        ShowMessageBox(MSGBOX_INFO, Lookup(language, code) + QLatin1Char('\n') + cause, 1, language);
    }

private:
    std::chrono::steady_clock::time_point m_started;
    std::unique_ptr<CLoadingDlg> m_loading;
};

} // namespace

int main(int argc, char** argv)
{
    // Output to a reader that has gone must not end the launcher: the copy a self-update starts inherits
    // the old copy's standard output and error, which whoever started the old one stops reading when it
    // ends (a pipe; the first warning written would end the new copy).
    std::signal(SIGPIPE, SIG_IGN);
    // The player started the launcher when the system did, before the libraries were loaded.
    const auto started = std::chrono::steady_clock::now() - platform::processAge();
    // The browser engine starts its sub-processes from the helper beside this program; it reads that
    // before the application object exists.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    browser::ClientApp::PrepareEngine({programFolder + QStringLiteral("/QZCefBrowser")});
    QApplication app(argc, argv);
    browser::ClientApp::ApplicationCreated();
    QApplication::setApplicationName(QStringLiteral("QZGlobalLauncher"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntry));
    // Dialogs hide and show during start-up; only the end of the main window's run ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // A bundle carries the skin's faces in its fonts folder.
    const QString bundledFonts = programFolder + QStringLiteral("/fonts");
    if (QFileInfo(bundledFonts).isDir())
        RegisterSkinFonts(bundledFonts);
    else
        RegisterSkinFonts();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    WindowedStartup windows(started);
    CLauncherStartup startup(QCoreApplication::applicationFilePath(), windows);
    startup.InitInstance(arguments.join(QLatin1Char(' ')));
    return 0;
}
