#include "launcher/ui/GamePlay.h"

#include "launcher/action/LauncherRun.h"
#include "launcher/ui/GameOptionDlg.h"
#include "platform/SystemInfo.h"

namespace {

int RunOptionsDialog(QWidget* parent, const QString& installFolder, int silent)
{
    const auto display = platform::makeSystemDisplay();
    CGameOptionDlg dialog(*display, CGameOptions::DefaultOptionFilePath(), installFolder, parent);
    dialog.SetSilent(silent);
    dialog.exec();
    return dialog.Saved();
}

} // namespace

bool RunGameOptionsDialog(QWidget* parent, const QString& installFolder)
{
    return RunOptionsDialog(parent, installFolder, 0) == 1;
}

void CheckGameOptionFile(const QString& installFolder)
{
    RunOptionsDialog(nullptr, installFolder, 1);
}

CGamePlay::CGamePlay(CLauncherRun& run, const QString& originDomain, const QString& alternateCdnHost)
    : m_run(run), m_addressSpace(platform::makeSystemAddressSpaceSettings())
{
    PlayFlowParts parts;
    parts.originDomain = originDomain;
    parts.alternateCdnHost = alternateCdnHost;
    parts.checkGameOptions = [folder = run.InstallFolder()] { CheckGameOptionFile(folder); };
    parts.systemRuns64BitPrograms = platform::systemRuns64BitPrograms;
    parts.addressSpace = m_addressSpace.get();
    m_flow = std::make_unique<CPlayFlow>(run.Manager(), run, std::move(parts));
    m_run.Manager().SetPlayFlow([flow = m_flow.get()](const QString& token) { flow->Run(token); });
}

CGamePlay::~CGamePlay()
{
    m_run.Manager().SetPlayFlow({});
}
