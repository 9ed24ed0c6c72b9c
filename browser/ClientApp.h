#pragma once
// Engine-wide set-up of the embedded browser, shared by every browser of the launcher.

#include <QString>
#include <QStringList>

class QWebEngineProfile;
class QWebEngineScript;
class QObject;

namespace browser {

struct EngineOptions {
    // The program the engine starts for its sub-processes; empty: the engine's own.
    QString subprocessProgram;
};

class ClientApp {
public:
    // Must run before the application object exists: the engine reads its environment and the custom
    // schemes then. Started as root, the engine's sandbox cannot work, so it is turned off here (and
    // logged by LogEngineSetup); as a normal user it stays on.
    static void PrepareEngine(const EngineOptions& options);
    // Right after the application object exists: takes out of the environment what PrepareEngine put
    // there only for that object, so that the programs the launcher starts do not inherit it.
    static void ApplicationCreated();
    // Writes what PrepareEngine decided to the run log (the log opens after PrepareEngine ran).
    static void LogEngineSetup();
    // Whether the engine can start its sub-processes: the program it will start exists and can run.
    static bool EngineAvailable();
    static bool SandboxDisabled();
    // The page's proxy, before the first browser is made: the player's (http://host:port,
    // socks5h://host:port) or, when empty, the system's (http_proxy, https_proxy and no_proxy on Linux).
    static void UseProxy(const QString& proxy);

    // The one profile: storage and cache in "<local application data>/VessariaOnline".
    static QWebEngineProfile* CreateProfile(QObject* parent, const QString& storageFolder);
    // The script that gives the "app" object to every frame of the origins of these addresses (the
    // launcher page's), and to no other.
    static QWebEngineScript AppScript(const QStringList& trustedAddresses);
    // Puts the app script for these addresses in the profile, in place of an earlier one.
    static void InstallAppScript(QWebEngineProfile* profile, const QStringList& trustedAddresses);

    // The custom scheme that carries the fallback start page (see FallbackStartPage.h).
    static constexpr const char* kFallbackScheme = "vs-fallback";
};

} // namespace browser
