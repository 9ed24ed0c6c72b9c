#pragma once
// The game's display options and the launcher's language and region, as the options dialog shows and
// saves them, without the dialog: the lists behind its seven combos, their selections, and the game's
// option file "GameOption.txt" (one "key = value" line per setting, CR LF, single-byte text), which is
// rewritten line by line so that lines the launcher does not know survive byte for byte.

#include "launcher/base/MessageTable.h"
#include "platform/DisplaySystem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

enum GameOptionCombo {
    OPTION_RESOLUTION,
    OPTION_DISPLAY_MODE,
    OPTION_GRAPHIC_QUALITY,
    OPTION_TEXTURE_QUALITY,
    OPTION_GRAPHIC_CARD,
    OPTION_LANGUAGE,
    OPTION_REGION,
    OPTION_COMBO_COUNT
};

class CGameOptions {
public:
    // screenSizes: the last source of resolutions, when neither the card nor the primary display
    // reports any (the window system's own list of screens).
    CGameOptions(platform::IDisplaySystem& display, QString optionFilePath, QString launcherFolder,
                 std::function<std::vector<platform::DisplayMode>()> screenSizes = {});

    // "<documents>/Vessaria/GameOption.txt".
    static QString DefaultOptionFilePath();

    // The dialog's start: the option file's folder, the graphic card list, the resolutions of card 0,
    // the defaults.
    void Start();
    // The silent run: loads the option file, or writes one with the defaults when it cannot be read.
    // False when neither worked.
    bool EnsureOptionFile();

    void FillResolutionList(int card);
    void ApplyDefaults();
    // Language and region from launcher.config, then the option file. False when the option file cannot
    // be opened; its selections then stay as they were.
    bool LoadOptionFile();
    // Writes the option file through a temporary file that replaces it in one rename (the old file stays
    // untouched when a selection is missing or a write fails), then language and region. False when
    // anything could not be written.
    bool SaveOptionFile();

    // The entries of a combo, for the dialog to show in its language: words by key, and the resolutions and
    // graphic cards as they are (the same in every language).
    QList<Message> Entries(GameOptionCombo combo) const;
    int Selection(GameOptionCombo combo) const { return m_selection[combo]; }
    // The language the language combo names (LanguageIndex), English when none is selected.
    int ChosenLanguage() const;
    // An index outside the combo's entries clears the selection, as a combo box does.
    void Select(GameOptionCombo combo, int index);

    const QStringList& Resolutions() const { return m_resolutions; }
    const QStringList& GraphicCards() const { return m_cards; }
    const QString& OptionFilePath() const { return m_path; }
    // The option file's resolution when the list does not offer it; it is saved again as long as no
    // resolution is selected.
    std::optional<std::pair<int, int>> KeptResolution() const { return m_keptResolution; }

private:
    int EntryCount(GameOptionCombo combo) const;
    void LoadLauncherSettings();
    bool WriteOptionFile();
    void SelectResolution(int width, int height);
    QByteArray SavedLines(const QByteArray& old) const;
    bool WriteLanguageAndRegion();

    platform::IDisplaySystem& m_display;
    QString m_path;
    QString m_launcherFolder;
    std::function<std::vector<platform::DisplayMode>()> m_screenSizes;
    QStringList m_cards;
    QStringList m_resolutions;
    std::array<int, OPTION_COMBO_COUNT> m_selection{-1, -1, -1, -1, -1, -1, -1};
    std::optional<std::pair<int, int>> m_keptResolution;
};

// "%d X %d".
QString ResolutionText(int width, int height);
