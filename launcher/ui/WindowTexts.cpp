#include "launcher/ui/WindowTexts.h"

#include "launcher/base/MessageTable.h"
#include "launcher/base/ProcessValues.h"

namespace {

QString pick(int language, const char* english, const char* french, const char* german)
{
    return LocalizedText(language, english, french, german);
}

} // namespace

namespace WindowTexts {

QString ReadyStatus(int language)
{
    return pick(language, "Click 'PLAY' button to launch the game.",
                "Cliquez sur le bouton 'JOUER' pour lancer le jeu.",
                "Klicke 'SPIELEN' um das Spiel zu starten.");
}

QString CloseQuestion(int language)
{
    return pick(language, "Are you sure you want to close the Vessaria Online launcher?",
                "Etes-vous sûr de vouloir fermer le lanceur de Vessaria Online?",
                "Bist du sicher, dass du den Vessaria Online launcher schließen willst?");
}

QString NotLoggedIn(int language)
{
    return pick(language, "You are not logging in the launcher.\nPlease log in first before launch the game.",
                "Vous n'êtes pas identifié sur le lanceur.\nVeuillez vous identifier avant de lancer le jeu.",
                "Du bist nicht im Launcher angemeldet.\nBitte melde dich an, bevor du das Spiel startest.");
}

QString RemainingCaption(int language)
{
    return pick(language, "Remaining Time : ", "Temps restant : ", "Verbleibende Zeit : ");
}

QString RegionName(const QString& region, int language)
{
    if (region.compare(QLatin1String("North America"), Qt::CaseInsensitive) == 0)
        return pick(language, "NORTH AMERICA", "AMERIQUE DU NORD", "NORDAMERIKA");
    return pick(language, "EUROPE", "EUROPE", "EUROPA");
}

QString LanguageQuery(int language)
{
    return pick(language, "?lang=EN", "?lang=FR", "?lang=DE");
}

QString SizeText(uint64_t bytes)
{
    constexpr double kMiB = 1024.0 * 1024.0;
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    if (static_cast<double>(bytes) > kGiB)
        return QString::asprintf("%.2fGB", static_cast<double>(bytes) / kGiB);
    return QString::asprintf("%.2fMB", static_cast<double>(bytes) / kMiB);
}

QString SpeedText(uint64_t bytesPerSecond)
{
    return QString::asprintf("(%.2fMB / s)", static_cast<double>(bytesPerSecond) / (1024.0 * 1024.0));
}

QString RemainingText(uint64_t seconds)
{
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

QString DownloadStartStatus()
{
    return QStringLiteral("0 MB / 0 MB (0 KB/sec)");
}

int PlayStripId(int mode, int language)
{
    // Rows: modes 3..8; columns: English, French, German. Mode 7 is PLAY, 6 CHECKING FILES.
    static const int kStrips[6][3] = {
        {145, 164, 184}, // 3 DOWNLOADING
        {146, 165, 185}, // 4 INSTALLING
        {147, 166, 186}, // 5 PATCHING
        {152, 171, 191}, // 6 CHECKING FILES
        {148, 167, 187}, // 7 PLAY
        {151, 170, 190}, // 8 UNINSTALLING
    };
    if (mode < 3 || mode > 8)
        return 0;
    const int column = (language == LANG_FRENCH) ? 1 : (language == LANG_GERMAN) ? 2 : 0;
    return kStrips[mode - 3][column];
}

QString ControlName(SkinControl control, int language)
{
    static const char* const kNames[][3] = {
        {"Options", "Options", "Optionen"},
        {"Minimize", "Réduire", "Minimieren"},
        {"Close", "Fermer", "Schließen"},
        {"Yes", "Oui", "Ja"},
        {"No", "Non", "Nein"},
        {"OK", "OK", "OK"},
        {"Save", "Enregistrer", "Speichern"},
        {"Cancel", "Annuler", "Abbrechen"},
    };
    const auto& names = kNames[control];
    return pick(language, names[0], names[1], names[2]);
}

QString PlayButtonName(int mode, int language)
{
    static const char* const kNames[6][3] = {
        {"Downloading", "Téléchargement", "Herunterladen"},
        {"Installing", "Installation", "Installieren"},
        {"Patching", "Mise à jour", "Aktualisieren"},
        {"Checking files", "Vérification", "Dateiprüfung"},
        {"Play", "Jouer", "Spielen"},
        {"Uninstalling", "Désinstallation", "Deinstallieren"},
    };
    if (mode < 3 || mode > 8)
        return {};
    const auto& names = kNames[mode - 3];
    return pick(language, names[0], names[1], names[2]);
}

} // namespace WindowTexts

namespace StartAddress {

QString Initial(const QString& address, const QString& testPage, int language)
{
    return (address.isEmpty() ? testPage : address) + WindowTexts::LanguageQuery(language);
}

QString Normalized(const QString& address, const QString& defaultPage, int language)
{
    const QString base = address.isEmpty() ? defaultPage : address;
    return base.contains(QLatin1String("?lang=")) ? base : base + WindowTexts::LanguageQuery(language);
}

QString WithLanguage(const QString& address, int language)
{
    QString result = address;
    for (const int each : {LANG_ENGLISH, LANG_FRENCH, LANG_GERMAN})
        result.remove(WindowTexts::LanguageQuery(each));
    return result + WindowTexts::LanguageQuery(language);
}

} // namespace StartAddress
