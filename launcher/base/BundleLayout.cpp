/*
 * Works out where a launcher program sits: in a bundle folder or directly in the game folder. A
 * folder counts as a bundle only when its bundle.ini holds a non-empty [BUNDLE] VERSION, and both
 * path helpers below rely on that test.
 */
#include "launcher/base/BundleLayout.h"

#include "launcher/base/INIConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace bundle {

QString FolderName(const QString& version)
{
    return QStringLiteral("launcher-") + version;
}

bool IsFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^launcher-[0-9][0-9.]*(\\.part)?$"));
    return pattern.match(name).hasMatch();
}

QString FolderVersion(const QString& folder)
{
    const QString marker = folder + QLatin1Char('/') + QLatin1String(kMarkerFile);
    if (!QFileInfo(marker).isFile())
        return {};
    return CINIConfig(marker).GetString("BUNDLE", "VERSION").trimmed();
}

QString BundleFolderOf(const QString& programPath)
{
    const QString folder = QFileInfo(programPath).absolutePath();
    return FolderVersion(folder).isEmpty() ? QString() : folder;
}

QString InstallFolderOf(const QString& programPath)
{
    const QString folder = QFileInfo(programPath).absolutePath();
    // A program outside a bundle is in the game folder itself; one inside a bundle has the game
    // folder one level up.
    if (FolderVersion(folder).isEmpty())
        return folder;
    return QFileInfo(folder).absolutePath();
}

} // namespace bundle
