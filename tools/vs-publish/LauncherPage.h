#pragma once
// The demo publisher's launcher page: static files kept in demo/launcher-page, served at "/launcher/",
// and its login service (demo/login-service), which nginx reaches through a Unix socket at
// "/launcher/api/".

#include <QString>

// Writes the page's files into folder.
bool WriteLauncherPage(const QString& folder, QString& error);
// The nginx locations that serve the page and hand its API to the login service on loginSocket.
QString LauncherPageNginxLocations(const QString& loginSocket);
