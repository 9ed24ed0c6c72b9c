#pragma once
// The publisher's settings beside the launcher (DefaultService.ini), read once at start-up and owned by the
// run: where the servers are, which service, the certificate authority and update key it trusts, the
// time-check servers, and how the jobs may work (connections, the archive check after patching).

#include "launcher/net/TimeCheck.h"

#include <QString>

struct ServiceSettings {
    QString type;           // the service type; names the section of the endpoint keys
    QString launcherDomain; // base endpoint of the server files (host and optional path part)
    QString subDomain;      // folder of the configuration files on that endpoint
    QString prefix;         // folder of the launcher's own update files
    bool beta = false;
    QString loadingMessage; // text of the loading dialog (State.ini's, FetchWebSettings)
    QString startAddress;   // the page of the embedded browser; may stay empty
    QString extraCaFile; // the publisher's own certificate authority (PEM) for https endpoints; may be empty
    QString updatePublicKey; // [SERVICE] UPDATE_PUBLIC_KEY; empty: the key the build trusts
    TimeCheckServers timeCheck;
    // [RUN] DOWNLOADCONNECTIONS: requests the client download runs at once (0: its own default).
    int downloadConnections = 0;
    // [RUN] FILECHECK: the patch job checks the data archives at its end.
    bool archiveCheck = false;
    // [SERVICE] UPDATE_START_SECONDS: how long a new bundled launcher may take to show its window before it
    // is rolled back; 0: the bundle update's own time.
    int bundleStartSeconds = 0;
    // [SERVICE] REPORT_URL: where a failed job is reported (a host setting with a path); empty: no reports.
    QString failureReportUrl;
};

// The origin endpoint used when DefaultService.ini names none: build setting host + fixed path.
QString DefaultLauncherDomain();
// The alternate CDN host name (a build setting) that the play flow replaces by the origin.
QString AlternateCdnHost();

// DefaultService.ini in the install folder; a missing file or blank values give the defaults.
ServiceSettings ReadDefaultService(const QString& installFolder);
