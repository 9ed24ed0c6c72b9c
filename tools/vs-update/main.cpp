// vs-update: brings an installed game (or an empty folder) up to date from the console, with the same
// engine and settings as the launcher's window.
//
// Exit codes: 0 success, 1 a job or a check failed, 2 the command line or the folder is wrong.

#include "ConsoleHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/app/LauncherStartup.h"
#include "launcher/app/ProgramVersion.h"
#include "launcher/app/StartupSettings.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/work/WorkItems.h"
#include "platform/NamedMutex.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kLogsKept = 20;

const char* const kUsage = "usage: vs-update --dir DIR [--uninstall] [--yes | --no] [--lang en|fr|de] "
                           "[--verbose]\n"
                           "       vs-update --help | --version\n";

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
    const QString lang = QString::fromLocal8Bit(qgetenv("LANG"));
    return languageFromTag(lang.left(2).toLower());
}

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
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return folderError(QStringLiteral("cannot write in %1: %2").arg(folder, qt_error_string(errno)),
                           kExitFailed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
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
    parser.addOption({QStringLiteral("yes"), QStringLiteral("Answer every question with yes.")});
    parser.addOption({QStringLiteral("no"), QStringLiteral("Answer every question with no.")});
    parser.addOption({QStringLiteral("lang"),
                      QStringLiteral("Message language: en, fr or de (default: from LANG)."),
                      QStringLiteral("LANG")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Copy the log to standard error.")});
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::printf("%s\n%s", kUsage, parser.helpText().section(QLatin1Char('\n'), 1).toUtf8().constData());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("vs-update %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unknown command '%1'").arg(parser.positionalArguments().first()));
    if (!parser.isSet(QStringLiteral("dir")))
        return usageError(QStringLiteral("--dir is required"));
    if (parser.isSet(QStringLiteral("yes")) && parser.isSet(QStringLiteral("no")))
        return usageError(QStringLiteral("--yes and --no exclude each other"));
    std::optional<int> language;
    if (parser.isSet(QStringLiteral("lang"))) {
        language = languageFromTag(parser.value(QStringLiteral("lang")));
        if (!language)
            return usageError(QStringLiteral("--lang takes en, fr or de, not '%1'")
                                  .arg(parser.value(QStringLiteral("lang"))));
    }
    const QString folder = QFileInfo(parser.value(QStringLiteral("dir"))).absoluteFilePath();
    if (const int code = checkFolder(folder); code != 0)
        return code;

    // The launcher and the console updater never work on a game at the same time.
    platform::NamedMutex mutex;
    if (!mutex.create(QString::fromLatin1(CLauncherStartup::kMutexName)) || mutex.alreadyExisted()) {
        std::fprintf(stderr, "vs-update: another launcher or updater is running\n");
        return kExitFailed;
    }

    ProcessValues& values = processValues();
    values.installFolder = folder;
    values.sessionId = MakeSessionId();
    CLogFile& log = CLogFile::instance();
    if (parser.isSet(QStringLiteral("verbose")))
        log.setMirror(stderr);
    log.open(folder);
    log.pruneOldLogs(folder, kLogsKept);
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is started. (%1)").arg(values.sessionId));

    ServiceSettings settings = ReadDefaultService(folder);
    values.betaFlag = settings.beta ? 1 : 0;
    FetchWebSettings(settings);
    const int settled = SettleLanguage(folder);
    if (!language)
        language = languageFromEnvironment();
    values.languageIndex = language.value_or(settled);

    const auto answer = parser.isSet("yes")  ? ConsoleHost::Answer::Yes
                        : parser.isSet("no") ? ConsoleHost::Answer::No
                                             : ConsoleHost::Answer::Ask;
    ConsoleHost host(settings, parser.isSet(QStringLiteral("uninstall")), answer, GameWorkItems());
    QTimer::singleShot(0, &app, [&host] { host.manager().OnStep(); });
    app.exec();
    const int code = host.exitCode();
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is ended."));
    return code;
}
