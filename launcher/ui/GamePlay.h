#pragma once
// What PLAY needs of the windows and the system, put together for a launcher window: the play flow on
// the window's action manager, with the options dialog's silent run, this system's 64-bit answer and
// memory settings, and the deployment's origin and alternate CDN hosts.

#include "launcher/play/PlayFlow.h"

#include <QString>
#include <functional>
#include <memory>

class CLauncherRun;
class CPlayerLanguage;
class QWidget;

class CGamePlay {
public:
    // Installs the play flow as what the run's PLAY runs for as long as this object lives.
    // originDomain and alternateCdnHost: the deployment's endpoints (see PlayFlowParts).
    CGamePlay(CLauncherRun& run, const QString& originDomain, const QString& alternateCdnHost);
    ~CGamePlay();
    CGamePlay(const CGamePlay&) = delete;
    CGamePlay& operator=(const CGamePlay&) = delete;

private:
    CLauncherRun& m_run;
    std::unique_ptr<platform::IAddressSpaceSettings> m_addressSpace;
    std::unique_ptr<CPlayFlow> m_flow;
};

// The options dialog over the game's option file and the launcher's settings in the install folder, run
// modally in language; true when the player left it with SAVE, which sets language to the player's choice.
bool RunGameOptionsDialog(QWidget* parent, const QString& installFolder, CPlayerLanguage& language);
// The same dialog in its silent run: makes sure the option file exists, never shows a window.
void CheckGameOptionFile(const QString& installFolder);
