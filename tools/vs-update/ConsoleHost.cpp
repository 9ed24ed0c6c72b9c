#include "ConsoleHost.h"

#include "launcher/action/ActionManager.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/WorkProgress.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

ConsoleHost::ConsoleHost(CLauncherRun& run, Answer answer)
    : m_run(run), m_answer(answer), m_progressOut(stdout)
{
    m_run.Attach(*this);
}

ConsoleHost::~ConsoleHost()
{
    // The run stops before its view goes: a worker waiting for it is let go.
    m_run.Detach();
}

void ConsoleHost::SetDisplayMode(int mode)
{
    m_displayMode = mode;
    m_progressOut.breakLine();
    switch (mode) {
    case DISPLAY_DOWNLOAD:
        std::printf("Downloading the game client\n");
        break;
    case DISPLAY_REPAIR:
        std::printf("Repairing the game client\n");
        break;
    case DISPLAY_PATCH:
        std::printf("Checking for patches\n");
        break;
    case DISPLAY_UNINSTALL:
        std::printf("Uninstalling the game\n");
        break;
    case DISPLAY_READY: {
        QFile version(m_run.InstallFolder() + QStringLiteral("/version.dat"));
        const QByteArray text =
            version.open(QIODevice::ReadOnly) ? version.readAll().trimmed() : QByteArray("?");
        std::printf("ready %s\n", text.constData());
        m_run.CloseLauncher();
        break;
    }
    default:
        break;
    }
    std::fflush(stdout);
}

int ConsoleHost::ShowMessageBox(int kind, const Message& message, bool)
{
    const QString text = message.In(m_run.Language().Index());
    m_progressOut.breakLine();
    flushPendingInfo();
    if (kind != MSGBOX_ASK) {
        // Held back for a moment: if an error report follows, the text is printed as that error.
        m_pendingInfo = text;
        return MSGBOX_YES;
    }
    if (m_answer != Answer::Ask)
        return m_answer == Answer::Yes ? MSGBOX_YES : MSGBOX_NO;
    std::printf("%s [y/N] ", text.toUtf8().constData());
    std::fflush(stdout);
    // A terminal or a pipe ("echo y | vs-update ..."): one line either way; nothing to read is a no.
    std::string line;
    if (!std::getline(std::cin, line))
        line.clear();
    if (::isatty(STDIN_FILENO) != 1)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return IsYes(QString::fromLocal8Bit(line.c_str())) ? MSGBOX_YES : MSGBOX_NO;
}

bool ConsoleHost::IsYes(const QString& answer)
{
    // The three interface languages' yes, and the English one that every user of a console knows.
    static const QStringList kYes{QStringLiteral("y"),   QStringLiteral("yes"), QStringLiteral("o"),
                                  QStringLiteral("oui"), QStringLiteral("j"),   QStringLiteral("ja")};
    return kYes.contains(answer.trimmed().toLower());
}

void ConsoleHost::Interrupt(const char* signalName)
{
    const char* what = m_displayMode == DISPLAY_DOWNLOAD    ? "the client download"
                       : m_displayMode == DISPLAY_REPAIR    ? "the repair"
                       : m_displayMode == DISPLAY_PATCH     ? "the update (patches and archive check)"
                       : m_displayMode == DISPLAY_UNINSTALL ? "the uninstall"
                                                            : "the start-up";
    m_progressOut.breakLine();
    const QString line =
        QStringLiteral("Interrupted (%1) during %2. Nothing is lost: run the same command again "
                       "and it resumes where this run stopped.")
            .arg(QLatin1String(signalName), QLatin1String(what));
    LogWrite(line);
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
    std::fflush(stdout);
    // The worker may sit in a transfer or a write: the process ends here, as a killed one would, and the
    // next run checks what is on disk.
    std::_Exit(130);
}

void ConsoleHost::flushPendingInfo()
{
    if (!m_pendingInfo.isEmpty()) {
        std::printf("%s\n", m_pendingInfo.toUtf8().constData());
        std::fflush(stdout);
        m_pendingInfo.clear();
    }
}

void ConsoleHost::SendPageEvent(const QString& event, const QString&)
{
    if (!event.startsWith(QLatin1String("error_")))
        return;
    std::fprintf(stderr, "error %s: %s\n", event.mid(6).toUtf8().constData(),
                 m_pendingInfo.toUtf8().constData());
    const QString cause = LastFailureCause();
    if (!cause.isEmpty())
        std::fprintf(stderr, "  cause: %s\n", cause.toUtf8().constData());
    std::fflush(stderr);
    m_pendingInfo.clear();
    m_exitCode = 1;
    m_run.CloseLauncher();
}

void ConsoleHost::EndRun(int)
{
    if (m_closing.exchange(true))
        return;
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            m_progressOut.breakLine();
            flushPendingInfo();
            std::printf("%s %s\n", m_exitCode == 0 ? "done" : "stopped",
                        m_progressOut.summary().toUtf8().constData());
            std::fflush(stdout);
            QCoreApplication::exit(m_exitCode);
        },
        Qt::QueuedConnection);
}

void ConsoleHost::ShowJobProgress(const JobEvent& event, const JobFigures& figures)
{
    // The job's last line goes out before whatever its end brings (the next job, a message).
    m_progressOut.show(event, figures);
}
