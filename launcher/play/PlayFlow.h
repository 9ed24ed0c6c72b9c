#pragma once
// What PLAY does with the page's play token: the service check (maintenance and the region's service file),
// then the start of the 32-bit or 64-bit game client, then the launcher closes. The check's downloads run
// on a thread of their own, so the window stays alive while a server is slow; everything else runs on the
// run's thread.

#include "platform/AddressSpace.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class CActionManager;
class IActionHost;
class QThread;

struct PlayFlowParts {
    // The origin endpoint that replaces a launcher domain on the alternate CDN, and that CDN's host name
    // (an empty name turns the rule off).
    QString originDomain;
    QString alternateCdnHost;
    // The game options dialog's silent run: makes sure the game's option file exists.
    std::function<void()> checkGameOptions;
    std::function<bool()> systemRuns64BitPrograms;
    platform::IAddressSpaceSettings* addressSpace = nullptr;
};

// What the server said of the service when PLAY was pressed.
struct ServiceState {
    bool maintenance = false;
    QString message; // the maintenance text for the player, its "\n" made line breaks
};

// The service check's downloads, on any thread: State.ini's maintenance section for the region ("North
// America" in any case is the North American one, anything else Europe) from host + subDomain and, unless
// the service is in maintenance, the region's service file as the service.ini of the game in installFolder.
// A missing or unreadable State.ini is no maintenance. cancelled (may be empty) ends a download early: the
// launcher is closing.
ServiceState FetchServiceState(const QString& installFolder, const QString& host, const QString& subDomain,
                               const QString& region, const std::function<bool()>& cancelled = {});

class CPlayFlow {
public:
    CPlayFlow(CActionManager& manager, IActionHost& host, PlayFlowParts parts);
    // A check still running is cancelled and waited for: nothing of it runs after the flow has gone.
    ~CPlayFlow();
    CPlayFlow(const CPlayFlow&) = delete;
    CPlayFlow& operator=(const CPlayFlow&) = delete;

    // The whole flow with the page's play token; returns once the check has been started. One flow at a
    // time: a token that arrives while one runs (its downloads, a box it shows) is logged and dropped, as
    // the player's PLAY is already being answered.
    void Run(const QString& token);
    bool IsRunning() const { return m_running; }

    // The launch steps after the service check. True when it closed the launcher (the game started, or its
    // start failed and was reported); false when there was no token to start it with.
    bool Launch(const QString& token);

    // The region read by the last service check ("North America" selects the North American files).
    const QString& Region() const { return m_region; }
    // The launcher domain after the alternate endpoint rule.
    QString ServiceHost() const;

private:
    void OnServiceState(const ServiceState& state, const QString& token);
    QString InstallFile(const QString& name) const;

    CActionManager& m_manager;
    IActionHost& m_host;
    PlayFlowParts m_parts;
    QString m_region;
    // From a token until its flow has ended without closing the launcher.
    bool m_running = false;
    // The check's thread while it runs, and where its result comes back to (the run's thread).
    QThread* m_check = nullptr;
    std::atomic<bool> m_cancelled{false};
    QObject m_context;
};

// The language tag the game reads from Resource.ini: "_EN_", "_FR_", "_DE_"; empty for any other index.
QString ResourceLanguageTag(int languageIndex);
