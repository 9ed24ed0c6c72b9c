/*
 * Maps each KnownFolder to an XDG location. Documents and Desktop come from QStandardPaths, and
 * local app data comes from $XDG_DATA_HOME or ~/.local/share. The user start menu and programs
 * share the applications folder below that, and the common ones use applications below an
 * overridable system data folder.
 */
#include "platform/KnownFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {

QString dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg;
}

QString commonDataDir()
{
    const QString overridden = qEnvironmentVariable("VS_COMMON_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    // Takes the text before the first colon, so "/usr/share:/usr/local/share" gives "/usr/share".
    // If the variable is unset, or starts with a colon, the default is used.
    const QString first = qEnvironmentVariable("XDG_DATA_DIRS").section(QLatin1Char(':'), 0, 0);
    return first.isEmpty() ? QStringLiteral("/usr/local/share") : first;
}

} // namespace

QString knownFolderPath(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::Documents:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case KnownFolder::LocalAppData:
        return dataHome();
    case KnownFolder::Desktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case KnownFolder::StartMenu:
    case KnownFolder::Programs:
        return dataHome() + QStringLiteral("/applications");
    case KnownFolder::CommonStartMenu:
    case KnownFolder::CommonPrograms:
        return commonDataDir() + QStringLiteral("/applications");
    }
    return {};
}

} // namespace platform
