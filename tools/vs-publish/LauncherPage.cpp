/*
 * Installs the launcher page from Qt resources into a folder. It also produces the nginx locations
 * that serve the page as static files and forward its API to a Unix socket.
 */
#include "LauncherPage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

bool WriteLauncherPage(const QString& folder, QString& error)
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // Only the top-level files of the :/launcher-page resource are copied; subfolders are not.
    QDirIterator files(QStringLiteral(":/launcher-page"), QDir::Files);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = folder + QLatin1Char('/') + files.fileName();
        // QFile::copy does not overwrite an existing target, so the previous copy is removed
        // first. The permissions are then set to 0644 explicitly.
        QFile::remove(target);
        if (!QFile::copy(source, target) ||
            !QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                               QFile::ReadOther)) {
            error = QStringLiteral("cannot write %1").arg(target);
            return false;
        }
    }
    return true;
}

QString LauncherPageNginxLocations(const QString& loginSocket)
{
    // Nothing follows the colon that closes the socket path, so nginx passes the request URI,
    // /launcher/api/ included, to the login service unchanged.
    return QStringLiteral(
               "    location /launcher/ {\n"
               "      types { text/html html; text/css css; application/javascript js; image/png png; }\n"
               "      charset utf-8; charset_types text/css application/javascript;\n"
               "      add_header Cache-Control no-cache;\n"
               "    }\n"
               "    location /launcher/api/ {\n"
               "      proxy_pass http://unix:%1:;\n"
               "      proxy_set_header Host $host;\n"
               "    }\n")
        .arg(loginSocket);
}
