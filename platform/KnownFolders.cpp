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
    }
    return {};
}

} // namespace platform
