/*
 * Builds the game options dialog's two runs and ties the play flow into the launcher run's action
 * manager. RunOptionsDialog opens the dialog over the default option file with a display from the
 * system and reports whether the player saved. CGamePlay owns the address-space settings and the
 * flow, installs the flow's Run as the manager's play call, and removes that call again when it
 * goes.
 */
#include "launcher/ui/GamePlay.h"

#include "launcher/action/LauncherRun.h"
#include "launcher/ui/GameOptionDlg.h"
#include "platform/SystemInfo.h"

namespace {

int RunOptionsDialog(QWidget* parent, const QString& installFolder, CPlayerLanguage& language, int silent)
{
    const auto display = platform::makeSystemDisplay();
    CGameOptionDlg dialog(*display, CGameOptions::DefaultOptionFilePath(), installFolder, language, parent);
    dialog.SetSilent(silent);
    dialog.exec();
    // Saved() is 1 only when the player left with SAVE, so the silent run always gives 0 here.
    return dialog.Saved();
}

} // namespace

bool RunGameOptionsDialog(QWidget* parent, const QString& installFolder, CPlayerLanguage& language)
{
    return RunOptionsDialog(parent, installFolder, language, 0) == 1;
}

void CheckGameOptionFile(const QString& installFolder)
{
    // The silent run shows no word and saves no choice of the player's.
    CPlayerLanguage unused;
    RunOptionsDialog(nullptr, installFolder, unused, 1);
}

CGamePlay::CGamePlay(CLauncherRun& run, const QString& originDomain, const QString& alternateCdnHost)
    : m_run(run), m_addressSpace(platform::makeSystemAddressSpaceSettings())
{
    PlayFlowParts parts;
    parts.originDomain = originDomain;
    parts.alternateCdnHost = alternateCdnHost;
    // The install folder is copied into the lambda when this object is built, so the flow checks
    // that folder even if the run's folder changes later.
    parts.checkGameOptions = [folder = run.InstallFolder()] { CheckGameOptionFile(folder); };
    parts.systemRuns64BitPrograms = platform::systemRuns64BitPrograms;
    parts.addressSpace = m_addressSpace.get();
    m_flow = std::make_unique<CPlayFlow>(run.Manager(), run, std::move(parts));
    // The handler keeps a bare pointer to the flow: it stays valid only while m_flow lives, which
    // the destructor ensures.
    m_run.Manager().SetPlayFlow([flow = m_flow.get()](const QString& token) { flow->Run(token); });
}

CGamePlay::~CGamePlay()
{
    // The handler is cleared in the destructor's body, before m_flow is destroyed with the
    // members, so the manager never calls a destroyed flow.
    m_run.Manager().SetPlayFlow({});
}
