#pragma once
// The start-up steps that need no window: where the servers are (DefaultService.ini), what the server's
// State.ini changes about that, the interface language, the session id and the command line.

#include <QString>

struct ServiceSettings {
    QString type;           // the service type; names the section of the endpoint keys
    QString launcherDomain; // base endpoint of the server files (host and optional path part)
    QString subDomain;      // folder of the configuration files on that endpoint
    QString prefix;         // folder of the launcher's own update files
    bool beta = false;
    QString loadingMessage; // text of the loading dialog
    QString startAddress;   // the page of the embedded browser; may stay empty
    QString extraCaFile; // the publisher's own certificate authority (PEM) for https endpoints; may be empty
};

// The origin endpoint used when DefaultService.ini names none: build setting host + fixed path.
QString DefaultLauncherDomain();
// The alternate CDN host name (a build setting) that the play flow replaces by the origin.
QString AlternateCdnHost();

// DefaultService.ini in the install folder; a missing file or blank values give the defaults.
ServiceSettings ReadDefaultService(const QString& installFolder);
// Makes https sessions trust the publisher's certificate authority beside the system's roots, when the
// settings name one; a file that cannot be used is logged and only the system's roots are trusted.
void ApplyExtraCa(const ServiceSettings& settings);
// Fetches "<subDomain>/State.ini" and applies its loading message, endpoint and start address.
// A failed fetch keeps everything and sets the default loading message.
void FetchWebSettings(ServiceSettings& settings);
// Carries Resource.ini's language tag into launcher.config, then returns the language index.
int SettleLanguage(const QString& installFolder);
// True when the command line after the program name is "/uninstall" in any case, and nothing else.
bool IsUninstallCommandLine(const QString& arguments);
// 32 upper-case hexadecimal characters from a fresh UUID; empty when none could be made.
QString MakeSessionId();
