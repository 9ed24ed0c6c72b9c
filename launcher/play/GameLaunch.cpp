/*
 * Turns a play token into Windows-style arguments and starts the client with them.
 * SplitCommandLineArguments walks the text once, tracking whether an argument has begun and
 * whether quotes are open. LaunchClient checks the name with IsBareFileName and checks that the
 * file exists, then adds execute bits. It then hands the program path and the split arguments
 * separately to the platform launcher.
 */
#include "launcher/play/GameLaunch.h"

#include "platform/Shell.h"

#include <QFile>
#include <QFileInfo>

QStringList SplitCommandLineArguments(const QString& text)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        // This is set before any quote is read, so a bare pair of quotes yields an empty argument:
        // a "" b gives "a", "", "b".
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            qsizetype slashes = 0;
            while (i < n && text.at(i) == QLatin1Char('\\')) {
                ++slashes;
                ++i;
            }
            // Three backslashes then a quote give one backslash and a literal quote. Two give one
            // backslash and leave the quote to open or close grouping.
            if (i < n && text.at(i) == QLatin1Char('"')) {
                current += QString(slashes / 2, QLatin1Char('\\'));
                if (slashes % 2 == 1) {
                    current += QLatin1Char('"');
                    ++i;
                }
                // An even run leaves the quote to the next round, where it groups.
            } else {
                current += QString(slashes, QLatin1Char('\\'));
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"');
                i += 2;
                continue;
            }
            // A quote left open runs to the end of the text, blanks included.
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument)
        arguments << current;
    return arguments;
}

bool IsBareFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(u'\0'));
}

bool LaunchClient(const QString& folder, const QString& program, const QString& token)
{
    if (!IsBareFileName(program))
        return false;
    const QString path = folder + QLatin1Char('/') + program;
    if (!QFileInfo(path).isFile())
        return false;
    // Whoever may read the program may run it, as a freshly unpacked program would be on Windows.
    QFile::Permissions permissions = QFile::permissions(path);
    // Execute follows read for group and others: rw-r----- becomes rwxr-x---.
    permissions |= QFile::ExeOwner | QFile::ExeUser;
    if (permissions & QFile::ReadGroup)
        permissions |= QFile::ExeGroup;
    if (permissions & QFile::ReadOther)
        permissions |= QFile::ExeOther;
    // Its result is not checked; the start is tried whatever it returns.
    QFile::setPermissions(path, permissions);
    // The program is named apart from the arguments: a quote in the folder's name cannot spill into them.
    platform::ProcessLaunch launch;
    launch.program = path;
    launch.arguments = SplitCommandLineArguments(token);
    launch.workingFolder = folder;
    return platform::startDetachedProcess(launch).has_value();
}
