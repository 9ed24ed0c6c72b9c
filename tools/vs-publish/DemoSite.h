#pragma once
// The built-in demo publisher: three versions of a small game, and everything a content server and a
// service endpoint on 127.0.0.1:PORT serve for them (container of version 1, patches to 2 and 3, the
// version file, the file list, Config.ini, State.ini and the service files), plus an nginx configuration
// and the DefaultService.ini an install folder needs.
//
//   OUT/www/vessaria/service/live001/game/config/  Config.ini State.ini service_na.ini service_eu.ini
//   OUT/www/content/Client/download/client.vsoc    the whole client, version 1
//   OUT/www/content/Client/patch/                  2.JRP 3.JRP patch.ver
//   OUT/www/content/Client/filecheck.dat           the file list of version 3
//   OUT/versions/v1 v2 v3                          the game folders as published
//   OUT/DefaultService.ini  OUT/nginx.conf

#include <QString>

struct DemoSiteResult {
    bool ok = false;
    QString error;
};

DemoSiteResult BuildDemoSite(const QString& outDir, int port, const QString& gameProgram);

// Puts both regions of a generated site into maintenance, or takes them out of it (the default).
DemoSiteResult SetDemoMaintenance(const QString& outDir, bool on);
