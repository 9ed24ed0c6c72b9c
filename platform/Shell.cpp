/*
 * Starts desktop programs as detached processes. The two openers check their input and pass it as
 * a single argument to xdg-open through startDetachedProcess. The result only tells whether the
 * opener process started, not what it did afterwards.
 */
#include "platform/Shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform {

bool openUrlInBrowser(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty())
        return false;
    return startDetachedProcess({QStringLiteral("xdg-open"), {parsed.toString(QUrl::FullyEncoded)}, {}, {}})
        .has_value();
}

bool shellOpenFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    return startDetachedProcess({QStringLiteral("xdg-open"), {info.absoluteFilePath()}, {}, {}}).has_value();
}

std::optional<qint64> startDetachedProcess(const ProcessLaunch& launch)
{
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    if (!launch.workingFolder.isEmpty())
        process.setWorkingDirectory(launch.workingFolder);
    if (launch.environment)
        process.setEnvironment(*launch.environment);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return std::nullopt;
    return pid;
}

} // namespace platform
