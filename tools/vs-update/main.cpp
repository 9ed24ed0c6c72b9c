// vs-update: brings an installed game (or an empty folder) up to date from the console, with the same
// engine and settings as the launcher's window.
//
// Exit codes: 0 success, 1 a job or a check failed, 2 the command line or the folder is wrong, 130
// interrupted (Ctrl-C or a termination request; a rerun resumes).

#include "ConsoleHost.h"
#include "ProgressBar.h"
#include "launcher/action/FailureReport.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/action/RequiredDataFetch.h"
#include "launcher/app/LauncherStartup.h"
#include "launcher/app/StartupSettings.h"
#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/base/ProgramVersion.h"
#include "launcher/job/RequiredData.h"
#include "launcher/net/FetchTally.h"
#include "launcher/net/TransferGate.h"
#include "launcher/work/InstallCheck.h"
#include "launcher/work/WorkItems.h"
#include "platform/NamedMutex.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Exit code 1 covers failed jobs and checks, an unwritable folder and a lock held elsewhere; code
// 2 is kept for a wrong command line or folder.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kLogsKept = 20;

const char* const kUsage = "usage: vs-update --dir DIR [--verify | --repair | --uninstall] [--yes | --no] "
                           "[--lang en|fr|de] [--limit-rate RATE] [--verbose]\n"
                           "       vs-update --help | --version\n";

// Only the exact lower-case tags match; anything else gives no language, and --lang then rejects
// it as a usage error.
std::optional<int> languageFromTag(const QString& tag)
{
    if (tag == QLatin1String("en"))
        return LANG_ENGLISH;
    if (tag == QLatin1String("fr"))
        return LANG_FRENCH;
    if (tag == QLatin1String("de"))
        return LANG_GERMAN;
    return std::nullopt;
}

// LANG=fr_FR.UTF-8 → French; C, POSIX, unset or any other language → nothing.
std::optional<int> languageFromEnvironment()
{
    // Takes the first two letters in lower case. "fr_FR.UTF-8" gives "fr" and French, while "C"
    // gives "c", which matches nothing.
    const QString lang = QString::fromLocal8Bit(qgetenv("LANG"));
    return languageFromTag(lang.left(2).toLower());
}

// Prints the message and then the usage text to standard error, and always returns the usage exit
// code.
int usageError(const QString& message)
{
    std::fprintf(stderr, "vs-update: %s\n%s", message.toUtf8().constData(), kUsage);
    return kExitUsage;
}

int folderError(const QString& message, int code)
{
    std::fprintf(stderr, "vs-update: %s\n", message.toUtf8().constData());
    return code;
}

// The install folder must exist, hold the publisher's DefaultService.ini and be writable; the
// updater creates nothing before that is so.
int checkFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return folderError(QStringLiteral("%1 does not exist. Create the game's folder and put the "
                                          "DefaultService.ini that the publisher ships with the game in it.")
                               .arg(folder),
                           kExitUsage);
    if (!info.isDir())
        return folderError(QStringLiteral("%1 is not a folder.").arg(folder), kExitUsage);
    if (!QFileInfo::exists(folder + QStringLiteral("/DefaultService.ini")))
        return folderError(
            QStringLiteral("%1 has no DefaultService.ini. Put the DefaultService.ini that the publisher "
                           "ships with the game there; it names the service endpoint, for example\n"
                           "  [SERVICE]\n  TYPE=REAL\n  [REAL]\n  LAUNCHER_DOMAIN=cdn.example.com/vessaria/"
                           "service/live001\n(see docs/publishing.md).")
                .arg(folder),
            kExitUsage);
    // A folder that exists but cannot be written is a failure, not a usage error, so this check
    // returns 1 rather than 2.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return folderError(QStringLiteral("cannot write in %1: %2").arg(folder, qt_error_string(errno)),
                           kExitFailed);
    return 0;
}

// A marker that no exit code can equal: verifyInstallation returns it when the update should still
// run.
constexpr int kGoOn = -1;

// Signals arrive on a pipe that the event loop watches: the handler itself only writes one byte.
int g_signalPipe[2] = {-1, -1};

// The handler does nothing but write, which is safe in a signal handler. The pipe is non-blocking,
// so a full pipe drops the byte instead of stalling the handler.
void onSignal(int number)
{
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void catchInterruptions()
{
    // If the pipe cannot be made, no handler is installed, and SIGINT and SIGTERM keep their
    // default action of ending the process.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// What a failure before the update reports and prints it with: when the program started, what its start
// fetched (the run goes on counting in the same tally), the player's language.
struct StartFacts {
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<CFetchTally> fetched;
    int language = LANG_ENGLISH;
};

// Always returns 1, whatever the error code. The report sender exists while the message and its
// cause are printed. The elapsed seconds count from the program's start, and the byte count comes
// from the shared start tally.
int startupError(const QString& folder, int code, const QString& failureReportUrl, const StartFacts& start)
{
    // Sent while the error is printed; a failure before the update is reported as a failed update is, with
    // what the start fetched and how long it took.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start.started)
            .count();
    const FailureReportSender sender(failureReportUrl,
                                     DescribeFailure(folder, code, start.fetched->Bytes(), seconds));
    std::fprintf(stderr, "error %d: %s\n", code, Lookup(start.language, code).toUtf8().constData());
    const QString cause = LastFailureCause();
    if (!cause.isEmpty())
        std::fprintf(stderr, "  cause: %s\n", cause.toUtf8().constData());
    return kExitFailed;
}

// --verify: the list of damaged and missing files and exit code 0 or 1. --repair: the same list, then
// kGoOn with the game marked for repair, so that the update that follows fetches exactly the files that
// are not intact (the client download skips every intact file) and patches up to the server's version.
int verifyInstallation(const QString& folder, const ServiceSettings& settings, bool repair,
                       const StartFacts& start)
{
    // Without the required data nothing can be verified, so the failure goes through startupError
    // and is reported like a failed start.
    const std::optional<RequiredData> config =
        LoadRequiredData(folder, settings.launcherDomain, settings.subDomain, start.fetched.get());
    if (!config)
        return startupError(folder, 302, settings.failureReportUrl, start);
    ProgressBar bar(stdout);
    std::printf("Verifying the game client\n");
    const InstallCheckResult check =
        CheckInstallation(folder, *config, [&bar](uint64_t done, uint64_t total, const QString& path) {
            // Percent uses integer division: 37 of 200 files gives 18. A total of 0 shows 100, and
            // the last file forces the draw.
            bar.update(total == 0 ? 100 : static_cast<int>(done * 100 / total),
                       QStringLiteral("verify  %1 of %2 files  %3").arg(done).arg(total).arg(path),
                       done == total);
        });
    bar.finishLine();
    // A check that could not run fails both --verify and --repair, before any list is printed.
    if (!check.ok) {
        std::fprintf(stderr, "vs-update: the game cannot be verified\n  cause: %s\n",
                     check.error.toUtf8().constData());
        return kExitFailed;
    }
    // When the manifest was not checked, only the archives were compared; a negative installed
    // version prints as "unknown".
    if (!check.manifestChecked)
        std::printf(
            "The published client is version %u and the game is at version %s: only the data archives "
            "are checked.%s\n",
            check.containerVersion,
            check.installedVersion < 0 ? "unknown" : qPrintable(QString::number(check.installedVersion)),
            repair ? " The repair brings every file to the published client, then patches." : "");
    for (const InstallProblem& problem : check.problems)
        std::printf("  %s: %s\n", problem.path.toUtf8().constData(), problem.what.toUtf8().constData());
    std::printf("verify: %llu files and %llu archives checked, %d damaged or missing\n",
                static_cast<unsigned long long>(check.filesChecked),
                static_cast<unsigned long long>(check.archivesChecked),
                static_cast<int>(check.problems.size()));
    std::fflush(stdout);
    // Plain verify ends here: 0 when nothing is damaged or missing, 1 otherwise.
    if (!repair)
        return check.problems.empty() ? 0 : kExitFailed;
    // Repair stops only when the full check found nothing. After an archives-only check it goes on
    // even with an empty list, because the files themselves were not compared.
    if (check.problems.empty() && check.manifestChecked) {
        std::printf("nothing to repair\n");
        return 0;
    }
    // The engine's own repair path: the marker shows "Repairing", a missing version.dat starts the
    // client download.
    const QString version = folder + QStringLiteral("/version.dat");
    QFile marker(folder + QStringLiteral("/config.filecheck"));
    // The marker is created or truncated first. version.dat is removed only if it exists, and it
    // is left untouched when the marker cannot be made. Either failure exits with 1 before any
    // update starts.
    if (!marker.open(QIODevice::WriteOnly) || (QFile::exists(version) && !QFile::remove(version))) {
        std::fprintf(stderr, "vs-update: cannot mark %s for repair\n", qPrintable(folder));
        return kExitFailed;
    }
    return kGoOn;
}

} // namespace

int main(int argc, char** argv)
{
    // Taken before anything else, so failure reports and the run's timing cover argument parsing
    // and the start fetches too.
    const auto started = std::chrono::steady_clock::now();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vs-update"));
    QCoreApplication::setApplicationVersion(NormalizeVersionText(
        GetFileVersionString(QCoreApplication::applicationFilePath(), QStringLiteral("ProductVersion"))));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brings a Vessaria Online installation up to date."));
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
    parser.addOption({QStringLiteral("version"), QStringLiteral("Show the program's version.")});
    parser.addOption(
        {QStringLiteral("dir"), QStringLiteral("The game's install folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("uninstall"), QStringLiteral("Remove the game instead.")});
    parser.addOption({QStringLiteral("verify"),
                      QStringLiteral("Check every installed file against the published client and list what "
                                     "is damaged or missing (exit code 1 when anything is).")});
    parser.addOption({QStringLiteral("repair"),
                      QStringLiteral("Verify, then fetch only the damaged or missing files and update.")});
    parser.addOption({QStringLiteral("yes"), QStringLiteral("Answer every question with yes.")});
    parser.addOption({QStringLiteral("no"), QStringLiteral("Answer every question with no.")});
    parser.addOption({QStringLiteral("lang"),
                      QStringLiteral("Message language: en, fr or de (default: from LANG)."),
                      QStringLiteral("LANG")});
    parser.addOption({QStringLiteral("limit-rate"),
                      QStringLiteral("Cap the bandwidth of all downloads together, as curl's --limit-rate: "
                                     "500K, 8M, 1G (0: no cap; default: launcher.config's LimitRate)."),
                      QStringLiteral("RATE")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Copy the log to standard error.")});
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        // Prints the usage text, then Qt's help text without its first line, which is Qt's own
        // usage line.
        std::printf("%s\n%s", kUsage, parser.helpText().section(QLatin1Char('\n'), 1).toUtf8().constData());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("vs-update %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    // The tool takes no positional arguments; the first one is named in the error.
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unknown command '%1'").arg(parser.positionalArguments().first()));
    if (!parser.isSet(QStringLiteral("dir")))
        return usageError(QStringLiteral("--dir is required"));
    // Counts how many of the three modes are set; more than one is a usage error.
    if (int(parser.isSet(QStringLiteral("verify"))) + int(parser.isSet(QStringLiteral("repair"))) +
            int(parser.isSet(QStringLiteral("uninstall"))) >
        1)
        return usageError(QStringLiteral("--verify, --repair and --uninstall exclude each other"));
    if (parser.isSet(QStringLiteral("yes")) && parser.isSet(QStringLiteral("no")))
        return usageError(QStringLiteral("--yes and --no exclude each other"));
    std::optional<int> language;
    if (parser.isSet(QStringLiteral("lang"))) {
        language = languageFromTag(parser.value(QStringLiteral("lang")));
        if (!language)
            return usageError(QStringLiteral("--lang takes en, fr or de, not '%1'")
                                  .arg(parser.value(QStringLiteral("lang"))));
    }
    // A rate the parser rejects is a usage error; 0 is accepted and means no cap.
    std::optional<uint64_t> rateLimit;
    if (parser.isSet(QStringLiteral("limit-rate"))) {
        rateLimit = ParseTransferRate(parser.value(QStringLiteral("limit-rate")));
        if (!rateLimit)
            return usageError(QStringLiteral("--limit-rate takes a rate such as 500K or 8M, not '%1'")
                                  .arg(parser.value(QStringLiteral("limit-rate"))));
    }
    // Resolved against the working directory once, so later paths, the log and the lock all use
    // the absolute folder.
    const QString folder = QFileInfo(parser.value(QStringLiteral("dir"))).absoluteFilePath();
    // The folder is checked before the lock and the log, so a bad folder leaves nothing behind.
    if (const int code = checkFolder(folder); code != 0)
        return code;

    // The launcher and the console updater never work on a game at the same time.
    platform::NamedMutex mutex;
    // Failing to create the mutex, or finding it already held, both end with 1. The mutex object
    // lives until main returns, which keeps the launcher out for the whole run.
    if (!mutex.create(QString::fromLatin1(CLauncherStartup::kMutexName)) || mutex.alreadyExisted()) {
        std::fprintf(stderr, "vs-update: another launcher or updater is running\n");
        return kExitFailed;
    }

    const QString sessionId = MakeSessionId();
    CLogFile& log = CLogFile::instance();
    if (parser.isSet(QStringLiteral("verbose")))
        log.setMirror(stderr);
    log.open(folder);
    // Old logs are pruned so that at most kLogsKept remain in the folder.
    log.pruneOldLogs(folder, kLogsKept);
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is started. (%1)").arg(sessionId));

    ServiceSettings settings = ReadDefaultService(folder);
    ApplyExtraCa(settings);
    const TransferSettings transfers = ApplyTransferSettings(folder);
    // A problem in the folder's transfer settings is printed, but the run still goes on.
    if (!transfers.problem.isEmpty())
        std::fprintf(stderr, "vs-update: %s\n", transfers.problem.toUtf8().constData());
    // Set after the folder's transfer settings are applied, so the command line's rate is the one
    // in force.
    if (rateLimit)
        SetTransferRateLimit(*rateLimit);
    // The tally is shared: whatever the start fetches is counted in the same tally the run keeps
    // adding to through options.fetched.
    StartFacts start{started, std::make_shared<CFetchTally>(), LANG_ENGLISH};
    FetchWebSettings(settings, folder, start.fetched.get());
    // Language priority: --lang, then LANG, then the language settled from the folder.
    // SettleLanguage runs in every case.
    const int settled = SettleLanguage(folder);
    if (!language)
        language = languageFromEnvironment();
    start.language = language.value_or(settled);

    // --verify always ends here. --repair ends here too unless verifyInstallation returns kGoOn,
    // in which case the normal update follows on the marked folder.
    if (parser.isSet(QStringLiteral("verify")) || parser.isSet(QStringLiteral("repair"))) {
        const int verified =
            verifyInstallation(folder, settings, parser.isSet(QStringLiteral("repair")), start);
        if (verified != kGoOn) {
            LogWrite(QStringLiteral("OrvaneGame Global Launcher is ended."));
            return verified;
        }
    }

    const auto answer = parser.isSet("yes")  ? ConsoleHost::Answer::Yes
                        : parser.isSet("no") ? ConsoleHost::Answer::No
                                             : ConsoleHost::Answer::Ask;
    RunOptions options;
    options.installFolder = folder;
    options.sessionId = sessionId;
    options.service = settings;
    options.language = start.language;
    options.fetched = start.fetched;
    options.uninstallMode = parser.isSet(QStringLiteral("uninstall"));
    options.jobs = GameWorkItems(settings, folder);
    options.stepIntervalMs = 10;
    options.startedAt = started;
    CLauncherRun run(std::move(options));
    run.Manager().Worker().SetStartCheckMs(50);
    // The host must outlive the signal lambda below, which holds it by reference; both live until
    // main returns.
    ConsoleHost host(run, answer);
    // Signals are caught only from here on. An interruption before this point ends the process
    // with the default action.
    catchInterruptions();
    QSocketNotifier interruptions(g_signalPipe[0], QSocketNotifier::Read);
    // Reads the one byte the handler wrote: SIGINT is named Ctrl-C and any other signal a
    // termination request. Interrupt does not return, so the end-of-run log line below is not
    // written.
    QObject::connect(&interruptions, &QSocketNotifier::activated, &app, [&host] {
        char number = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &number, 1);
        host.Interrupt(number == SIGINT ? "Ctrl-C" : "termination request");
    });
    run.Start();
    app.exec();
    // The exit code is whatever the host recorded by the time the event loop returns.
    const int code = host.exitCode();
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is ended."));
    return code;
}
