#pragma once
// A whole publisher site from a folder of version folders (1/, 2/, 3/, ...): what the content server and
// the service endpoint serve, the nginx configuration that serves it, and the DefaultService.ini the
// game's installer puts beside the launcher. docs/publishing.md describes every file.
//
//   OUT/www/vessaria/service/live001/game/config/  Config.ini State.ini service_na.ini service_eu.ini
//   OUT/www/content/Client/download/client.vsoc    the whole client, newest version
//   OUT/www/content/Client/patch/                  2.JRP ... N.JRP, patch.ver (UTF-16LE with BOM),
//                                                  direct patches FROM-N.JRP (--direct)
//   OUT/www/content/Client/filecheck.dat           the file list of the newest version
//   OUT/DefaultService.ini  OUT/nginx.conf  OUT/nginx/ (nginx's pid, logs, temporary files)
//   OUT/release.state                              what each output was built from
//
// Each version's data archives (Jrc/JRD*.JRC) are sealed in place first; the launcher is told to check
// them (DefaultService.ini [RUN] FILECHECK) only when the newest version has them. A rerun rebuilds only the
// outputs whose inputs changed (a new version: its patch, the container, the file list).
//
// A staged rollout announces the version before the newest (patch.ver, the container and the file list
// stay at it, so older launchers and new installs stay there) and offers the newest in Config.ini's
// [ROLLOUT] to the launchers whose bucket lies below the share; [DIRECT] lists the direct patches;
// [MIRROR] the mirrors' content folders (URL1, URL2, ...).

#include "launcher/patch/PatchCodec.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

struct ReleaseOptions {
    QString versionsFolder;
    QString outFolder;
    QString url; // http://HOST[:PORT] or https://HOST[:PORT], where players reach the site
    // The game programs the launcher starts (Config.ini RUN.32BIT / RUN.64BIT); empty: the one
    // executable in the newest version's bin/ and bin64/.
    QString run32;
    QString run64;
    // The zstd level of the patches this run builds (patches already built are kept as they are).
    int patchLevel = PatchBuildOptions{}.level;
    // Written into State.ini when the site gets its first one (the publisher edits it afterwards).
    QString loadingMessage = QStringLiteral("Now loading...");
    QString startPage;      // the launcher's web page; empty: the launcher's built-in page
    QString nginxLocations; // more nginx location blocks for the site (the demo's launcher page)
    // Direct patches from each of this many versions before the newest to the newest (the version just
    // before needs none: its version patch is one); none: as the last release of the site.
    std::optional<int> direct;
    // The share of players (0 to 100) the newest version goes to; none: the share the newest version
    // already has (100 for a version released without one).
    std::optional<int> rollout;
    // Publishes a new version with this version's files (copied into the versions folder), for everyone.
    int revertTo = 0;
    // Servers with a copy of OUT/www (http[s]://HOST[:PORT][/PATH]) that launchers also fetch the content
    // from: Config.ini's [MIRROR]. none: the mirrors of the last release; an empty list: no mirror.
    std::optional<QStringList> mirrors;
    // A long step's progress: its name, then done and total in its own unit.
    std::function<void(const QString& step, uint64_t done, uint64_t total)> progress;
    // One line per output: built or kept.
    std::function<void(const QString& line)> report;
};

struct ReleaseResult {
    bool ok = false;
    QString error;
    int newest = 0;
    int announced = 0; // the version patch.ver announces: the newest, or the one before during a rollout
    int rollout = 100;
    QStringList built;
    QStringList kept;
};

ReleaseResult BuildRelease(const ReleaseOptions& options);

// The site's fixed paths below OUT/www.
constexpr const char* kReleaseServicePath = "/vessaria/service/live001";
constexpr const char* kReleaseConfigPath = "/game/config";
constexpr const char* kReleaseContentPath = "/content/Client";
