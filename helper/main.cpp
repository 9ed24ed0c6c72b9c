// QZCefBrowser: the program the launcher's browser engine starts for each of its sub-processes. It runs
// only while the launcher runs: without the launcher's named mutex it ends at once. Otherwise it becomes
// the engine's own sub-process program (same arguments), still holding the mutex, so the name stays alive
// as long as any sub-process works. It shows no window of its own.

#include "launcher/app/LauncherStartup.h"
#include "platform/NamedMutex.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QString>

#include <cstdio>
#include <unistd.h>

namespace {

// The engine's own sub-process program: the one a launcher bundle carries beside this helper, else Qt's.
// (Qt's library information reads the bundle's qt.conf only in a program with an application object.)
QString engineProcessProgram()
{
    const QString bundled = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
                            QStringLiteral("/libexec/QtWebEngineProcess");
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    platform::NamedMutex launcherMutex;
    if (!launcherMutex.create(QString::fromLatin1(CLauncherStartup::kMutexName)) ||
        !launcherMutex.alreadyExisted()) {
        // Started by hand (or the launcher has ended): the mutex closes with this process and never remains.
        std::fprintf(stderr, "QZCefBrowser runs only inside the launcher\n");
        return 1;
    }
    const QByteArray program = QFile::encodeName(engineProcessProgram());
    if (!launcherMutex.keepAcrossExec())
        return 1;
    argv[0] = const_cast<char*>(program.constData());
    ::execv(program.constData(), argv);
    std::perror("QZCefBrowser: cannot start the engine's sub-process program");
    return 1;
}
