#pragma once
// Host settings name a server and, optionally, a path that goes in front of every object:
//   "host", "host/base/path", "host:8080/base", "http://host/base", "https://cdn.example/base".
// Plain http on port 80 is the default.

#include <QString>

struct Endpoint {
    QString scheme = QStringLiteral("http");
    QString authority; // host, or host:port
    QString basePath;  // "" or "/base/path"
};

Endpoint ParseHostSetting(const QString& host);

// The full address of an object on a host setting: scheme://authority + base path + object. Characters
// that cannot stand in a request line (blanks, controls, non-ASCII) are percent-encoded.
QString BuildUrl(const QString& host, const QString& object);
