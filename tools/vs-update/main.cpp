// vs-update: brings an installed game (or an empty folder) up to date from the console, with the same
// engine and settings as the launcher's window.

#include "ConsoleHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/app/LauncherStartup.h"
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

namespace {

int languageFromOption(const QString& lang)
{
    if (lang == QLatin1String("fr"))
        return LANG_FRENCH;
    if (lang == QLatin1String("de"))
        return LANG_GERMAN;
    return LANG_ENGLISH;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vs-update"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brings a Vessaria Online installation up to date."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("dir"), QStringLiteral("The game's install folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("uninstall"), QStringLiteral("Remove the game instead.")});
    parser.addOption({QStringLiteral("yes"), QStringLiteral("Answer every question with yes.")});
    parser.addOption({QStringLiteral("no"), QStringLiteral("Answer every question with no.")});
    parser.addOption(
        {QStringLiteral("lang"), QStringLiteral("Message language: en, fr or de."), QStringLiteral("LANG")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("dir")) || (parser.isSet("yes") && parser.isSet("no"))) {
        std::fprintf(stderr,
                     "usage: vs-update --dir INSTALL_DIR [--uninstall] [--yes | --no] [--lang en|fr|de]\n");
        return 2;
    }
    const QString folder = QFileInfo(parser.value(QStringLiteral("dir"))).absoluteFilePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 2;
    }

    // The launcher and the console updater never work on a game at the same time.
    platform::NamedMutex mutex;
    if (!mutex.create(QString::fromLatin1(CLauncherStartup::kMutexName)) || mutex.alreadyExisted()) {
        std::fprintf(stderr, "another launcher or updater is running\n");
        return 2;
    }

    ProcessValues& values = processValues();
    values.installFolder = folder;
    values.sessionId = MakeSessionId();
    CLogFile::instance().open(folder);
    LogWrite(QStringLiteral("OrvaneGame Global Launcher is started. (%1)").arg(values.sessionId));

    ServiceSettings settings = ReadDefaultService(folder);
    values.betaFlag = settings.beta ? 1 : 0;
    FetchWebSettings(settings);
    const int settled = SettleLanguage(folder);
    values.languageIndex = parser.isSet("lang") ? languageFromOption(parser.value("lang")) : settled;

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
