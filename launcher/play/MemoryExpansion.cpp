#include "launcher/play/MemoryExpansion.h"

#include "launcher/action/RunView.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProcessValues.h"

QString MemoryExpansionQuestion(int languageIndex)
{
    switch (languageIndex) {
    case LANG_ENGLISH:
        return QStringLiteral(
            "If you set memory expansion, you can secure available memory space up to 3GB.\n"
            "Do you want to set memory expansion? (Requires restarting.)");
    case LANG_FRENCH:
        return QStringLiteral(
            "Si vous choisissez l'extension de mémoire, vous pouvez sécuriser jusqu'à 3GO de "
            "mémoire libre.\nVoulez-vous activer l'extension de mémoire ? (requiert un "
            "redémarrage.)");
    case LANG_GERMAN:
        return QStringLiteral(
            "Wenn Speichererweiterung eingestellt ist, kann der verfügbare Speicherplatz um bis "
            "zu 3 GB erweitert werden.\nMöchtest du Speichererweiterung einschalten? "
            "(Erfordert Neustart.)");
    default:
        return {};
    }
}

QString MemoryExpansionDone(int languageIndex)
{
    switch (languageIndex) {
    case LANG_ENGLISH:
        return QStringLiteral("Setting complete. For a stable performance, you need to restart the system.\n"
                              "If the problem occurs after restarting, please contact customer support.");
    case LANG_FRENCH:
        return QStringLiteral("Réglage terminé. Pour des performances stables, vous devez redémarrer votre "
                              "système.\nSi le problème persiste après redémarrage, veuillez contacter le "
                              "support client.");
    case LANG_GERMAN:
        return QStringLiteral(
            "Einstellung fertiggestellt. Für stabile Leistung, muss das System neu gestartet "
            "werden.\nWenn das Problem nach dem Neustart weiterhin besteht, wende dich bitte "
            "an den Kundendienst.");
    default:
        return {};
    }
}

bool OfferMemoryExpansion(IRunView& view, platform::IAddressSpaceSettings& system, int languageIndex)
{
    CINIConfig launcherConfig(installPath(QStringLiteral("launcher.config")));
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
    if (view.ShowMessageBox(MSGBOX_ASK, MemoryExpansionQuestion(languageIndex), false) != MSGBOX_YES)
        return false;
    system.enableExpansion();
    view.ShowMessageBox(MSGBOX_INFO, MemoryExpansionDone(languageIndex), false);
    launcherConfig.WriteBool("LAUNCHER.CONFIG", "BCDedit", true);
    return true;
}
