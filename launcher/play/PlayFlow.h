#pragma once
// What PLAY does once the page has handed over the play token: the service check (maintenance and the
// region's service file), then the start of the 32-bit or 64-bit game client, then the launcher closes.
// Runs on the host's thread; its downloads block it until they end.

#include "platform/AddressSpace.h"

#include <QString>
#include <functional>

class CActionManager;
class IActionHost;

struct PlayFlowParts {
    // The origin endpoint that replaces a launcher domain on the alternate CDN, and that CDN's host name
    // (an empty name turns the rule off).
    QString originDomain;
    QString alternateCdnHost;
    // The main window's play token.
    std::function<QString()> playToken;
    // The game options dialog's silent run: makes sure the game's option file exists.
    std::function<void()> checkGameOptions;
    std::function<bool()> systemRuns64BitPrograms;
    platform::IAddressSpaceSettings* addressSpace = nullptr;
};

class CPlayFlow {
public:
    CPlayFlow(CActionManager& manager, IActionHost& host, PlayFlowParts parts);

    // The whole flow, as the "RUN_BUTTON" command runs it.
    void Run();
    // True: go on with the launch. False: the service is in maintenance; the player has seen its text and
    // the launcher is closing.
    bool CheckService();
    // The launch steps after the service check.
    void Launch();

    // The region read by the last service check ("North America" selects the North American files).
    const QString& Region() const { return m_region; }
    // The launcher domain after the alternate endpoint rule.
    QString ServiceHost() const;

private:
    bool IsNorthAmerica() const;
    void FetchServiceFile(const QString& host);

    CActionManager& m_manager;
    IActionHost& m_host;
    PlayFlowParts m_parts;
    QString m_region;
};

// The language tag the game reads from Resource.ini: "_EN_", "_FR_", "_DE_"; empty for any other index.
QString ResourceLanguageTag(int languageIndex);
