#include "launcher/ui/GamePlay.h"

#include "launcher/action/ActionManager.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/ui/GameOptionDlg.h"
#include "platform/SystemInfo.h"

namespace {

int RunOptionsDialog(QWidget* parent, int silent)
{
    const auto display = platform::makeSystemDisplay();
    CGameOptionDlg dialog(*display, CGameOptions::DefaultOptionFilePath(), processValues().installFolder,
                          parent);
    dialog.SetSilent(silent);
    dialog.exec();
    return dialog.Saved();
}

} // namespace

bool RunGameOptionsDialog(QWidget* parent)
{
    return RunOptionsDialog(parent, 0) == 1;
}

void CheckGameOptionFile()
{
    RunOptionsDialog(nullptr, 1);
}

CGamePlay::CGamePlay(CActionManager& manager, IActionHost& host, std::function<QString()> playToken,
                     const QString& originDomain, const QString& alternateCdnHost)
    : m_manager(manager), m_addressSpace(platform::makeSystemAddressSpaceSettings())
{
    PlayFlowParts parts;
    parts.originDomain = originDomain;
    parts.alternateCdnHost = alternateCdnHost;
    parts.playToken = std::move(playToken);
    parts.checkGameOptions = CheckGameOptionFile;
    parts.systemRuns64BitPrograms = platform::systemRuns64BitPrograms;
    parts.addressSpace = m_addressSpace.get();
    m_flow = std::make_unique<CPlayFlow>(manager, host, std::move(parts));
    m_manager.SetPlayFlow([flow = m_flow.get()] { flow->Run(); });
}

CGamePlay::~CGamePlay()
{
    m_manager.SetPlayFlow({});
}
