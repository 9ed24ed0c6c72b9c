#pragma once
// The built-in demo publisher: three versions of a small game in OUT/versions/1, 2 and 3, published
// with BuildRelease (Release.h) for 127.0.0.1:PORT into OUT: the client container of version 3, the
// patches to versions 2 and 3, the service files, an nginx configuration and the DefaultService.ini an
// install folder needs. The launcher page (demo/launcher-page) is served at OUT/www/launcher/, which
// State.ini names; nginx hands its API to the login service on OUT/login.sock (started by scripts/demo).

#include <QString>

struct DemoSiteResult {
    bool ok = false;
    QString error;
};

// With https the site is served over TLS with the certificate the caller puts into OUT/tls.
DemoSiteResult BuildDemoSite(const QString& outDir, int port, const QString& gameProgram, bool https = false);

// Puts both regions of a generated site into maintenance, or takes them out of it (the default).
DemoSiteResult SetDemoMaintenance(const QString& outDir, bool on);
