/*
 * Holds the launcher's user-facing words in English, French and German and turns codes, word ids
 * and arguments into text in a chosen language. Error messages live in kMessages and are found by
 * numeric code through a linear scan. Interface texts live in kTexts and are indexed directly by
 * TextId, and a compile-time check keeps that table in step with the ids. Message stores what to
 * say rather than the finished words, so In() can render it later in any language: either a word
 * id with %1-style arguments or a verbatim text, optionally wrapped in an error code whose %s
 * takes that detail. BuildErrorReport flattens a code and its shown text into a key and a value
 * carrying a session id.
 */
#include "launcher/base/MessageTable.h"

#include "launcher/base/PlayerLanguage.h"
#include "platform/SystemError.h"

#include <iterator>

namespace {

// One row of words: an error's by its code, the others' by their key.
template <typename Key> struct WordsRow {
    // An int error code in kMessages and a TextId in kTexts. wordsIn never reads it; only the
    // lookups compare it.
    Key key;
    // Each column is a NUL-terminated UTF-8 literal that wordsIn decodes with fromUtf8. For kTexts
    // the check below rejects a column whose first byte is NUL.
    const char* english;
    const char* french;
    const char* german;
};
using MessageRow = WordsRow<int>;
using TextRow = WordsRow<TextId>;

// Same codes, same order, in every language; kept as one table so that no language can miss a code.
constexpr MessageRow kMessages[] = {
    {900, "Unknown error.", "Erreur inconnue.", "Unbekannter Fehler."},
    {300, "A problem occurred while running the launcher.\nPlease restart the launcher. (error code = 1)",
     "Un problème s'est produit lors de l'exécution du lanceur.\nVeuillez redémarrer le lanceur. (code "
     "d'erreur = 1)",
     "Während des Betriebs des Launchers ist ein Problem aufgetreten.\nBitte starte den Launcher erneut. "
     "(error code = 1)"},
    {301, "A problem occurred while running the launcher.\nPlease restart the launcher. (error code = 2)",
     "Un problème s'est produit lors de l'exécution du lanceur.\nVeuillez redémarrer le lanceur. (code "
     "d'erreur = 2)",
     "Während des Betriebs des Launchers ist ein Problem aufgetreten.\nBitte starte den Launcher erneut. "
     "(error code = 2)"},
    {302,
     "Failed to read the launcher version.\nIf the same problem persists after restarting, please contact "
     "customer support.",
     "Erreur dans la lecture de la version du lanceur.\nSi le problème persiste après redémarrage, veuillez "
     "contacter le support client.",
     "Die Launcherversion konnte nicht gelesen werden.\nSollte das Problem nach einem Neustart immer noch "
     "bestehen, wende dich bitte an den Kundendienst."},
    {303, "Vessaria game client is already running.", "Le client du jeu Vessaria est déjà lancé.",
     "Vessaria Client läuft bereits."},
    {304, "No preference file.", "Pas de fichier de préférence.", "Keine Voreinstellungen verfügbar."},
    {305,
     "Installation did not go through.Cannot be uninstalled.\nIf the same problem persists after restarting, "
     "please contact customer support.",
     "L'installation a échoué. Impossible de désinstaller.\nSi le même problème persiste après redémarrage, "
     "veuillez contacter le support client.",
     "Installation war nicht erfolgreich. Kann nicht deinstalliert werden.\nSollte das Problem nach einem "
     "Neustart immer noch bestehen, wende dich bitte an den Kundendienst."},
    {400, "Wrong download route.", "Mauvais chemin de téléchargement.", "Ungültiger Downloadpfad."},
    {401, "An error occurred while reading the download information file.",
     "Une erreur s'est produite lors de la lecture du fichier d'information de téléchargement.",
     "Beim Lesen der Download-Informationsdatei ist ein Fehler aufgetreten."},
    {402,
     "In order to perform a download, you need %s or more freed disk space.\nPlease start again after "
     "securing disk space.",
     "Afin de pouvoir télécharger, il vous faut %s ou plus d'espace disque libre.\n Veuillez recommencer "
     "après avoir libéré de l'espace sur le disque.",
     "Um den Download durchzuführen, werden %s oder mehr freier Festplattenspeicher benötigt.\nBitte starte "
     "erneut, nachdem der benötigte Speicherplatz freigestellt wurde."},
    {403, "An error occurred while downloading file. (filename : %s)",
     "Une erreur s'est produite lors du téléchargement du fichier. (nom du fichier : %s)",
     "Beim Herunterladen der folgenden Datei ist ein Fehler aufgetreten. (filename : %s)"},
    {404, "An error occurred while creating a download file.\nPlease restart.",
     "Une erreur s'est produite lors de la création d'un fichier de téléchargement.\nVeuillez redémarrer.",
     "Beim Erstellen der Downloaddatei ist ein Fehler aufgetreten.\nBitte starte erneut auf der Webseite."},
    {405, "An error occurred while downloading file. (errorcode : %s)",
     "Une erreur s'est produite lors du téléchargement du fichier. (code d'erreur : %s)",
     "Beim Herunterladen ist folgender Fehler aufgetreten. (errorcode : %s)"},
    {500, "Wrong installation route.", "Mauvais chemin d'installation.", "Ungültiger Installationspfad."},
    {501,
     "An error occurred while reading the installation information file.\nIf the problem persists, please "
     "contact customer support.",
     "Une erreur s'est produite lors de la lecture du fichier d'information sur l'installation.\nSi le "
     "problème persiste, veuillez contacter le support client.",
     "Beim Lesen der Installationsinformationen ist ein Fehler aufgetreten.\nSollte das Problem weiterhin "
     "bestehen, wende dich bitte an den Kundendienst."},
    {502, "An error occurred while installing the file.\nPlease download the file again. (filename : %s)",
     "Une erreur s'est produite lors de l'installation du fichier.\nVeuillez télécharger le fichier à "
     "nouveau. (nom du fichier : %s)",
     "Bei der Installation folgender Datei ist ein Fehler aufgetreten.\nBitte lade die Datei erneut "
     "herunter. (filename : %s)"},
    {503,
     "An error occurred while installing the file.\nIf the problem persists, please change the installation "
     "disk. (filename : %s)",
     "Une erreur s'est produite lors de l'installation du fichier.\nSi le problème persiste, veuillez "
     "changer le disque dur d'installation. (nom du fichier : %s)",
     "Bei der Installation folgender Datei ist ein Fehler aufgetreten.\nSollte das Problem weiterhin "
     "bestehen ändere bitte das Installationslaufwerk. (filename : %s)"},
    {504, "An error occurred while installing.\nPlease start the game launcher again.",
     "Une erreur s'est produite lors de l'installation.\nVeuillez redémarrer le lanceur du jeu.",
     "Bei der Installation ist ein Fehler aufgetreten.\nBitte starte den Launcher erneut."},
    {600, "Wrong installation route.", "Mauvais chemin d'installation.", "Ungültiger Installationspfad."},
    {601, "Failed to read the patch version file.\nPlease install the game again, and start again.",
     "Echec dans la lecture du fichier de version de mise à jour.\nVeuillez installer le jeu à nouveau, et "
     "relancer à nouveau.",
     "Lesen Patch-Version Datei fehlgeschlagen.\nBitte installiere das Spiel erneut, und starten erneut von "
     "der Website."},
    {602,
     "An error occurred while reading the patch information file.\nIf the problem persists after "
     "reinstalling, please contact customer support.",
     "Une erreur s'est produite lors de la lecture du fichier d'information de la mise à jour.\nSi le "
     "problème persiste après réinstallation, veuillez contacter le support client.",
     "Beim Lesen der Patch-Informationsdatei ist ein Fehler aufgetreten.\nSollte das Problem nach einer "
     "Neuinstallation weiterhin bestehen, wende dich bitte an den Kundendienst."},
    {603, "An error occurred while reading the patch information file.\nPlease start again.",
     "Une erreur s'est produite lors de la lecture du fichier d'information de la mise à jour.\nVeuillez "
     "redémarrer à nouveau.",
     "Beim Lesen der Patch-Informationsdatei ist ein Fehler aufgetreten.\nBitte starte erneut."},
    {604,
     "In ofrder to perform the patch, you need %s or more freed disk space.\nPlease start again after "
     "securing disk space.",
     "Afin de procéder à la mise à jour, il vous faut %s ou plus d'espace disque libre.\nVeuillez "
     "recommencer après avoir libéré de l'espace sur le disque.",
     "Um den Patch aufzuspielen, werden %s mehr freier Speicherplatz benötigt.\nBitte starte erneut, nachdem "
     "der benötigte Speicherplatz freigestellt wurde."},
    {605,
     "An error occurred while downloading the file. (filename : %s)\nIf the problem persists after "
     "restarting, please contact customer support.",
     "Une erreur s'est produite lors du téléchargement du fichier. (nom du fichier : %s)\nSi le problème "
     "persiste après redémarrage, veuillez contacter le support client.",
     "Beim Herunterladen der Datei ist ein Fehler aufgetreten. (filename : %s)\nSollte das Problem nach "
     "einem Neustart weiterhin bestehen, wende dich bitte an den Kundendienst."},
    {606, "An error occurred while patching the file.\n(filename : %s, error code = 1)",
     "Une erreur s'est produite lors de la mise à jour du fichier.\n(nom du fichier : %s, code d'erreur = 1)",
     "Beim Patchen der Datei ist ein Fehler aufgetreten.\n(filename : %s, error code = 1)"},
    {607, "An error occurred while patching the file.\n(filename : %s, error code = 2)",
     "Une erreur s'est produite lors de la mise à jour du fichier.\n(nom du fichier : %s, code d'erreur = 2)",
     "Beim Patchen der Datei ist ein Fehler aufgetreten.\n(filename : %s, error code = 2)"},
    {608, "An error occurred while restoring the file. (filename : %s)",
     "Une erreur s'est produite lors de la restauration du fichier.\n(nom du fichier : %s)",
     "Bei der Wiederherstellung der Datei ist ein Fehler aufgetreten. (filename : %s)"},
    {609,
     "An error occurred while restoring the file. (filename : %s)\nIf the problem persists after restarting, "
     "please contact customer support.",
     "Une erreur s'est produite lors de la restauration du fichier.\n(nom du fichier : %s)\nSi le problème "
     "persiste après redémarrage, veuillez contacter le support client.",
     "Bei der Wiederherstellung der Datei ist ein Fehler aufgetreten. (filename : %s)\nSollte das Problem "
     "nach einem Neustart weiterhin bestehen, wende dich bitte an den Kundendienst."},
    {610, "An error occurred while patching.\nPlease start again.",
     "Une erreur s'est produite lors de la mise à jour.\nVeuillez recommencer à nouveau.",
     "Beim Patchen ist ein Fehler aufgetreten.\nBitte starte erneut."},
    {611,
     "Game cannot be launched due to file damage.\nIf the problem persists after restarting, please contact "
     "customer support.",
     "Le jeu ne peut être lancé en raison d'un fichier endommagé.\nSi le problème persiste après "
     "redémarrage, veuillez contacter le support client.",
     "Das Spiel kann aufgrund fehlerhafter Dateien nicht gestartet werden.\nSollte das Problem nach einem "
     "Neustart weiterhin bestehen, wende dich bitte an den Kundendienst."},
    {612,
     "Patch information file damaged.\nIf the problem persists after restarting, please contact customer "
     "support.",
     "Fichier d'information de la mise à jour endommagé.\nSi le problème persiste après redémarrage, "
     "veuillez contacter le support client.",
     "Patch-Informationsdatei fehlerhaft.\nSollte das Problem nach einem Neustart weiterhin bestehen, wende "
     "dich bitte an den Kundendienst."},
    {613, "Damaged file discovered during the integrity test.\nPlease reinstall the game, and start again.",
     "Fichier endommagé trouvé lors du test d'intégrité.\nVeuillez réinstaller le jeu, et recommencer à "
     "nouveau.",
     "Beschädigte Datei während Integritätstest entdeckt.\nBitte installiere das Spiel erneut."},
    {614,
     "The current version is too old to be patched. \nPlease download the client from the website and "
     "install again.",
     "La version actuelle est trop ancienne pour être mise à jour. \nVeuillez télécharger le client depuis "
     "le site web et installer à nouveau.",
     "Die verwendete Version ist zu alt um gepatcht zu werden.\nBitte lade den Client von der Website und "
     "installiere erneut."},
    {615, "A corrupted file has been detected.\nPlease restart the launcher to begin file repair.",
     "Un fichier corrompu a été détecté.\nVeuillez redémarrer le lanceur pour commencer la réparation.",
     "Eine beschädigte Datei wurde entdeckt.\nBitte starte den Launcher neu um den Fehler zu beheben."},
    {700,
     "An error occurred while reading the file check information file.\nIf the problem persists after "
     "restarting, please contact customer support.",
     "Une erreur s'est produite lors de la lecture du fichier d'information de contrôle de données.\nSi le "
     "problème persiste après redémarrage, veuillez contacter le support client.",
     "Beim Lesen der File-Check-Informationsdatei ist ein Fehler aufgetreten.\nSollte das Problem nach einem "
     "Neustart weiterhin bestehen, wende dich bitte an den Kundendienst."},
    {701, "An error occurred while reading the file check information file.\nPlease start again.",
     "Une erreur s'est produite lors de la lecture du fichier d'information de contrôle de "
     "données.\nVeuillez recommencer à nouveau.",
     "Beim Lesen der File-Check-Informationsdatei ist ein Fehler aufgetreten.\nBitte starte erneut."},
    {702,
     "An error occurred while downloading file. (filename : %s)\nIf the problem persists after restarting, "
     "please contact customer support.",
     "Une erreur s'est produite lors du téléchargement du fichier. (nom du fichier : %s)\nSi le problème "
     "persiste après redémarrage, veuillez contacter le support client.",
     "Beim Herunterladen der folgenden Datei ist ein Fehler aufgetreten. (filename : %s)\nSollte das Problem "
     "nach einem Neustart weiterhin bestehen, wende dich bitte an den Kundendienst."},
    {703, "An error occurred while checking file.\nPlease start again.",
     "Une erreur s'est produite lors de la vérification du fichier.\nVeuillez recommencer à nouveau.",
     "Bei der Prüfung der Datei ist ein Fehler aufgetreten.\nBitte starte erneut."},
    {800,
     "An error occurred while running the game client.\nPlease perform a file check or reinstall the game.",
     "Une erreur s'est produite lors de l'exécution du client du jeu.\nVeuillez vérifier l'intégrité des "
     "fichiers ou réinstaller le jeu.",
     "Beim Start des Spiels ist ein Fehler aufgetreten.\nBitte führe eine Dateiprüfung durch oder "
     "installiere das Spiel erneut."},
    {801,
     "The game service is on maintenance now.\nPlease check the notifications on the website for details.",
     "Le service est actuellement en maintenance.\nPour plus d'informations, veuillez vous référer aux "
     "annonces sur le site web.",
     "Es werden zur Zeit Wartungsarbeiten durchgeführt.\nGenauere Informationen können auf der Webseite "
     "nachgelesen werden."},
};

// In key order, every key once: checked below as the program is built.
constexpr TextRow kTexts[] = {
    {TEXT_READY_STATUS, "Click 'PLAY' button to launch the game.",
     "Cliquez sur le bouton 'JOUER' pour lancer le jeu.", "Klicke 'SPIELEN' um das Spiel zu starten."},
    {TEXT_CLOSE_QUESTION, "Are you sure you want to close the Vessaria Online launcher?",
     "Etes-vous sûr de vouloir fermer le lanceur de Vessaria Online?",
     "Bist du sicher, dass du den Vessaria Online launcher schließen willst?"},
    {TEXT_NOT_LOGGED_IN, "You are not logging in the launcher.\nPlease log in first before launch the game.",
     "Vous n'êtes pas identifié sur le lanceur.\nVeuillez vous identifier avant de lancer le jeu.",
     "Du bist nicht im Launcher angemeldet.\nBitte melde dich an, bevor du das Spiel startest."},
    {TEXT_REMAINING_CAPTION, "Remaining Time : ", "Temps restant : ", "Verbleibende Zeit : "},
    {TEXT_UNINSTALL_QUESTION, "Are you sure to uninstall VESSARIA ONLINE client?",
     "Etes-vous sûr de vouloir désinstaller le client de VESSARIA ONLINE ?",
     "Möchtest du wirklich den Vessaria Online Client deinstallieren?"},
    {TEXT_UNINSTALL_COMPLETE, "Uninstall is Complete.", "La désinstallation est terminée.",
     "Deinstallation ist abgeschlossen."},
    {TEXT_MEMORY_EXPANSION_QUESTION,
     "If you set memory expansion, you can secure available memory space up to 3GB.\n"
     "Do you want to set memory expansion? (Requires restarting.)",
     "Si vous choisissez l'extension de mémoire, vous pouvez sécuriser jusqu'à 3GO de mémoire libre.\n"
     "Voulez-vous activer l'extension de mémoire ? (requiert un redémarrage.)",
     "Wenn Speichererweiterung eingestellt ist, kann der verfügbare Speicherplatz um bis zu 3 GB erweitert "
     "werden.\nMöchtest du Speichererweiterung einschalten? (Erfordert Neustart.)"},
    {TEXT_MEMORY_EXPANSION_DONE,
     "Setting complete. For a stable performance, you need to restart the system.\n"
     "If the problem occurs after restarting, please contact customer support.",
     "Réglage terminé. Pour des performances stables, vous devez redémarrer votre système.\n"
     "Si le problème persiste après redémarrage, veuillez contacter le support client.",
     "Einstellung fertiggestellt. Für stabile Leistung, muss das System neu gestartet werden.\n"
     "Wenn das Problem nach dem Neustart weiterhin besteht, wende dich bitte an den Kundendienst."},
    {TEXT_REGION_NORTH_AMERICA, "NORTH AMERICA", "AMERIQUE DU NORD", "NORDAMERIKA"},
    {TEXT_REGION_EUROPE, "EUROPE", "EUROPE", "EUROPA"},
    {TEXT_OPTIONS_TITLE, "OPTIONS", "OPTIONS", "OPTIONEN"},
    {TEXT_OPTION_RESOLUTION, "Resolution", "Résolution", "Auflösung"},
    {TEXT_OPTION_DISPLAY_MODE, "Display Mode", "Mode d'affichage", "Darstellungsmodus"},
    {TEXT_OPTION_GRAPHIC_QUALITY, "Graphic Quality", "Qualité graphique", "Grafikqualität"},
    {TEXT_OPTION_TEXTURE_QUALITY, "Texture Quality", "Qualité des textures", "Texturenqualität"},
    {TEXT_OPTION_GRAPHIC_CARD, "Graphic Card", "Carte graphique", "Grafikkarte"},
    {TEXT_OPTION_LANGUAGE, "Choose Language", "Choisir la langue", "Wähle Sprache"},
    {TEXT_OPTION_REGION, "Choose Region", "Choisir la région", "Wähle Region"},
    {TEXT_DISPLAY_FULL_SCREEN, "FullScreen", "Plein écran", "Vollbild"},
    {TEXT_DISPLAY_FULL_WINDOWED, "FullWindowed", "Pleine fenêtre", "Vollfenstermodus"},
    {TEXT_DISPLAY_WINDOWED, "Windowed", "Fenêtré", "Fenstermodus"},
    {TEXT_QUALITY_HIGH_2, "High 2", "Haut 2", "Hoch 2"},
    {TEXT_QUALITY_HIGH_1, "High 1", "Haut 1", "Hoch 1"},
    {TEXT_QUALITY_MEDIUM_2, "Medium 2", "Moyen 2", "Mittel 2"},
    {TEXT_QUALITY_MEDIUM_1, "Medium 1", "Moyen 1", "Mittel 1"},
    {TEXT_QUALITY_LOW_2, "Low 2", "Bas 2", "Niedrig 2"},
    {TEXT_QUALITY_LOW_1, "Low 1", "Bas 1", "Niedrig 1"},
    {TEXT_QUALITY_VERY_LOW, "VeryLow", "Très bas", "Sehr niedrig"},
    {TEXT_TEXTURE_HIGH, "High", "Haut", "Hoch"},
    {TEXT_TEXTURE_MEDIUM, "Medium", "Moyen", "Mittel"},
    {TEXT_TEXTURE_LOW, "Low", "Bas", "Niedrig"},
    {TEXT_LANGUAGE_ENGLISH, "ENGLISH", "ANGLAIS", "ENGLISCH"},
    {TEXT_LANGUAGE_FRENCH, "FRANCAIS", "FRANCAIS", "FRANZÖSISCH"},
    {TEXT_LANGUAGE_GERMAN, "DEUTSCH", "ALLEMAND", "DEUTSCH"},
    {TEXT_CONTROL_OPTIONS, "Options", "Options", "Optionen"},
    {TEXT_CONTROL_MINIMIZE, "Minimize", "Réduire", "Minimieren"},
    {TEXT_CONTROL_CLOSE, "Close", "Fermer", "Schließen"},
    {TEXT_CONTROL_YES, "Yes", "Oui", "Ja"},
    {TEXT_CONTROL_NO, "No", "Non", "Nein"},
    {TEXT_CONTROL_OK, "OK", "OK", "OK"},
    {TEXT_CONTROL_SAVE, "Save", "Enregistrer", "Speichern"},
    {TEXT_CONTROL_CANCEL, "Cancel", "Annuler", "Abbrechen"},
    {TEXT_PLAY_DOWNLOADING, "Downloading", "Téléchargement", "Herunterladen"},
    {TEXT_PLAY_INSTALLING, "Installing", "Installation", "Installieren"},
    {TEXT_PLAY_PATCHING, "Patching", "Mise à jour", "Aktualisieren"},
    {TEXT_PLAY_CHECKING_FILES, "Checking files", "Vérification", "Dateiprüfung"},
    {TEXT_PLAY_PLAY, "Play", "Jouer", "Spielen"},
    {TEXT_PLAY_UNINSTALLING, "Uninstalling", "Désinstallation", "Deinstallieren"},
    {TEXT_PLAY_PAUSE, "Pause", "Pause", "Pause"},
    {TEXT_PLAY_RESUME, "Resume", "Reprendre", "Fortsetzen"},
    {TEXT_PAUSED_STATUS, "Paused", "En pause", "Angehalten"},
    {TEXT_RATE_CAP, "max %1", "max %1", "max %1"},
    {TEXT_OPTION_LIMIT_RATE, "Download Limit", "Limite de débit", "Download-Limit"},
    {TEXT_OPTION_PROXY, "Proxy", "Proxy", "Proxy"},
    {TEXT_LIMIT_RATE_EMPTY, "No limit", "Aucune limite", "Kein Limit"},
    {TEXT_PROXY_EMPTY, "No proxy", "Aucun proxy", "Kein Proxy"},
    {TEXT_LIMIT_RATE_FORM, "Download limit: a rate such as 500K or 8M, 0 for none.",
     "Limite de débit : un débit tel que 500K ou 8M, 0 pour aucune.",
     "Download-Limit: eine Rate wie 500K oder 8M, 0 für keines."},
    {TEXT_PROXY_FORM, "Proxy: http://host:port or socks5h://host:port, empty for none.",
     "Proxy : http://hôte:port ou socks5h://hôte:port, vide pour aucun.",
     "Proxy: http://Host:Port oder socks5h://Host:Port, leer für keinen."},
    {TEXT_DISK_SHORTAGE, "%1 in %2 (%3 free)", "%1 dans %2 (%3 libres)", "%1 in %2 (%3 frei)"},
};

// Evaluated at compile time, it walks the first TEXT_COUNT rows. It fails on any row whose key
// differs from its index or whose English, French or German text is empty. Text() indexes kTexts
// by TextId, so a misplaced row would show another item's words; this turns that into a build
// error.
constexpr bool everyKeyInOrderWithThreeWords()
{
    for (int i = 0; i < TEXT_COUNT; ++i) {
        const TextRow& row = kTexts[i];
        // Keys are compared as numbers, so every row passes only when the keys run 0, 1, 2 and so
        // on in row order.
        if (row.key != i || row.english[0] == '\0' || row.french[0] == '\0' || row.german[0] == '\0')
            return false;
    }
    return true;
}
// The size test runs first and short-circuits, so a table with more or fewer rows than TEXT_COUNT
// fails here with the message instead of the loop indexing past the table.
static_assert(std::size(kTexts) == TEXT_COUNT && everyKeyInOrderWithThreeWords(),
              "every word has its key, in key order, in English, French and German");

// Picks the column by language index. LANG_FRENCH and LANG_GERMAN select their own words; every
// other index, unknown ones included, falls back to the English column.
template <typename Key> QString wordsIn(const WordsRow<Key>& row, int languageIndex)
{
    switch (languageIndex) {
    case LANG_FRENCH:
        return QString::fromUtf8(row.french);
    case LANG_GERMAN:
        return QString::fromUtf8(row.german);
    default:
        return QString::fromUtf8(row.english);
    }
}

// "%1" to "%9" filled in one pass: an argument that holds a "%2" itself (a folder's name) stays as it is.
QString filledIn(const QString& words, const QStringList& arguments)
{
    // Builds the result one character at a time. Inserted arguments go into filled and are never
    // rescanned, so an argument holding "%1" is copied as it is.
    QString filled;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // Only a '%' followed by a digit from 1 up to the number of arguments is replaced. "%0", a
        // trailing '%' or "%3" with two arguments are copied unchanged. Only one digit is read, so
        // "%12" becomes the first argument followed by "2".
        const int number =
            i + 1 < words.size() && words[i] == QLatin1Char('%') ? words[i + 1].digitValue() : -1;
        // Example: words "%1 in %2 (%3 free)" with arguments "2 GB", "/games" and "1 GB" give "2
        // GB in /games (1 GB free)".
        if (number >= 1 && number <= arguments.size()) {
            filled += arguments[number - 1];
            // Skips the digit that was just consumed together with its '%'.
            ++i;
        } else {
            filled += words[i];
        }
    }
    return filled;
}

// Used when a code is in kMessages and the system has no text for the last error. It is matched on
// the literal indices 2 and 3, not on LANG_FRENCH or LANG_GERMAN; any other index gives the
// default string.
QString fallbackText(int languageIndex)
{
    switch (languageIndex) {
    case 2:
        return QStringLiteral("FormatMessage Native Error Chargement en cours");
    case 3:
        return QStringLiteral("FormatNachricht Nativer Fehler Lädt");
    default:
        return QStringLiteral("FormatMessage Native Error");
    }
}

} // namespace

// Returns the words for code in the chosen language from the first row whose code matches.
QString Lookup(int languageIndex, int code)
{
    // The platform's last error is read on entry, before anything else runs, and is used only when
    // code matches no row. In that case an unknown code reports the system error that was pending
    // when Lookup was called, not the code itself.
    const int lastError = platform::lastErrorCode();
    for (const MessageRow& row : kMessages) {
        if (row.key == code)
            return wordsIn(row, languageIndex);
    }
    const QString system = platform::systemErrorText(lastError);
    // An empty system text falls back to fallbackText, so the result is never the empty system
    // text.
    return system.isEmpty() ? fallbackText(languageIndex) : system;
}

// Fills the error's words with detail by replacing the first "%s" once; any later "%s" stays as it
// is.
QString ErrorText(int code, const QString& detail, int languageIndex)
{
    QString text = Lookup(languageIndex, code);
    // A detail shorter than two characters, empty or a single character, is ignored, and any "%s"
    // then stays visible in the text.
    if (detail.size() < 2)
        return text;
    const qsizetype placeholder = text.indexOf(QLatin1String("%s"));
    // A text without "%s" silently drops the detail. Example: code 403 with detail "data.pak"
    // gives "An error occurred while downloading file. (filename : data.pak)".
    if (placeholder >= 0)
        text.replace(placeholder, 2, detail);
    return text;
}

// The key is "error_" followed by the code, for example "error_604".
ErrorReport BuildErrorReport(int code, const QString& shownText, const QString& sessionId)
{
    QString value = shownText + QLatin1Char('_') + sessionId;
    // Removes every LF from the joined value, the session id's included, so multi-line messages
    // become one line and their sentences run together. Code 304's "No preference file." with
    // session "s1" gives "No preference file._s1". CR characters are kept.
    value.remove(QLatin1Char('\n'));
    return {QStringLiteral("error_%1").arg(code), value};
}

// Indexes kTexts directly and relies on the compile-time check that row i holds key i. The id must
// be below TEXT_COUNT, which is one past the last row.
QString Text(int languageIndex, TextId id)
{
    return wordsIn(kTexts[id], languageIndex);
}

// An error whose detail is literal text that In() places into the code's "%s". DetailIn reads
// m_text only while m_word equals TEXT_COUNT.
Message Message::Error(int code, const QString& detail)
{
    Message message;
    message.m_code = code;
    message.m_text = detail;
    return message;
}

// Wraps another message. The copy keeps detail's word, arguments and text and replaces only the
// code, so a code the detail already carried is not shown. The detail is rendered when In() is
// called, in the language asked for then.
Message Message::Error(int code, const Message& detail)
{
    Message message = detail;
    message.m_code = code;
    return message;
}

// An interface text with its %1 to %9 arguments. The arguments are stored here and applied by
// filledIn only when the message is rendered.
Message Message::Word(TextId id, const QStringList& arguments)
{
    Message message;
    message.m_word = id;
    message.m_arguments = arguments;
    return message;
}

// Text shown exactly as given in every language; only m_text is set here.
Message Message::Verbatim(const QString& text)
{
    Message message;
    message.m_text = text;
    return message;
}

// Renders the detail alone, without the error words.
QString Message::DetailIn(int languageIndex) const
{
    // With no word id, the stored text is returned unchanged whatever the language.
    if (m_word == TEXT_COUNT)
        return m_text;
    // Otherwise the word is looked up in this language and its placeholders are filled; for
    // example Word(TEXT_RATE_CAP, {"8M"}) gives "max 8M".
    return filledIn(Text(languageIndex, m_word), m_arguments);
}

// Code 0 means no error, and the detail is then the whole text.
QString Message::In(int languageIndex) const
{
    const QString detail = DetailIn(languageIndex);
    // Any other code goes through ErrorText. The detail is rendered first and in the same
    // language, so for example Error(405, Word(...)) shows the word in French inside the French
    // error text.
    return m_code != 0 ? ErrorText(m_code, detail, languageIndex) : detail;
}

// Renders the message in the given language before building the report, so the value is the text
// the player saw and the key uses the message's code.
ErrorReport BuildErrorReport(const Message& error, int languageIndex, const QString& sessionId)
{
    return BuildErrorReport(error.Code(), error.In(languageIndex), sessionId);
}
