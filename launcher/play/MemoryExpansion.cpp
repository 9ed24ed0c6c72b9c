/*
 * Decides, before a 32-bit start, whether to ask the player to give 32-bit programs more address
 * space, and turns it on when they accept. The checks run in order: already recorded, no expansion
 * on this system, enough physical memory, an NT-family system below major version 6; each of these
 * returns true without asking.
 */
#include "launcher/play/MemoryExpansion.h"

#include "launcher/action/RunView.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/MessageTable.h"

bool OfferMemoryExpansion(IRunView& view, const QString& installFolder,
                          platform::IAddressSpaceSettings& system)
{
    CINIConfig launcherConfig(installFolder + QStringLiteral("/launcher.config"));
    if (launcherConfig.GetBool("LAUNCHER.CONFIG", "BCDedit", false))
        return true;
    if (!system.expansionExists())
        return true;
    if (system.totalPhysicalMemory() >= kMemoryExpansionThreshold)
        return true;
    const auto version = system.workstationVersion();
    if (!version) {
        LogWrite(QStringLiteral("Get winodw version error."));
        return false;
    }
    if (version->ntFamily && version->major < 6)
        return true;
    if (view.ShowMessageBox(MSGBOX_ASK, Message::Word(TEXT_MEMORY_EXPANSION_QUESTION), false) != MSGBOX_YES)
        return false;
    system.enableExpansion();
    view.ShowMessageBox(MSGBOX_INFO, Message::Word(TEXT_MEMORY_EXPANSION_DONE), false);
    // Recorded only after the player accepted, so every later start returns at the first check.
    launcherConfig.WriteBool("LAUNCHER.CONFIG", "BCDedit", true);
    return true;
}
