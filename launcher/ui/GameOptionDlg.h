#pragma once
// The game options dialog: graphic card, resolution, display mode, graphic and texture quality for the
// game, language and region for the launcher. The game launch runs it silently: it then only makes sure
// the game's option file exists, and never appears on the screen.

#include "launcher/base/PlayerLanguage.h"
#include "launcher/play/GameOptions.h"
#include "launcher/ui/SkinDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <array>

class CSkinPicture;

class CGameOptionDlg : public CSkinDialog {
public:
    // Reads and writes the option file at optionFile and launcher.config and Resource.ini in
    // launcherFolder. Shows its words in language, and sets it to the player's choice on SAVE.
    CGameOptionDlg(platform::IDisplaySystem& display, const QString& optionFile,
                   const QString& launcherFolder, CPlayerLanguage& language, QWidget* parent = nullptr);

    // 1: the next run loads the option file, writes the defaults when there is none, and ends at once
    // without ever being shown.
    void SetSilent(int silent) { m_silent = silent; }
    // 1 once the player has left with SAVE.
    int Saved() const { return m_saved; }

    // The interactive run's start without the modal loop: lists, defaults, the option file, the texts.
    void Prepare();
    int exec() override;
    void setVisible(bool visible) override;

    QComboBox* Combo(GameOptionCombo combo) const { return m_combos[combo]; }
    // The transfer fields: the bandwidth cap (LimitRate) and the proxy (PROXY) of launcher.config.
    QLineEdit* LimitRateField() const { return m_limitRate; }
    QLineEdit* ProxyField() const { return m_proxy; }
    // The line under the fields: the form the focused transfer field takes, or what is wrong with one.
    QLabel* HintLine() const { return m_hint; }
    CSkinPicture* SaveButton() const { return m_save; }
    CSkinPicture* CancelButton() const { return m_cancel; }
    const CGameOptions& Options() const { return m_options; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void ApplyLanguage(int languageIndex);
    void ShowSelections();
    void FillCombo(GameOptionCombo combo, int languageIndex);
    void ShowCardNames();
    void OnCardChosen(int index);
    void OnSave();
    QLineEdit* AddTransferField(int row, QLabel*& label);
    void LoadTransferSettings();
    void SaveTransferSettings();
    // Marks each transfer field that holds no usable value; the first such field, or none.
    QLineEdit* CheckTransferFields();
    void ShowHint();

    CGameOptions m_options;
    CPlayerLanguage& m_language;
    int m_silent = 0;
    int m_saved = 0;
    QLabel* m_title = nullptr;
    std::array<QLabel*, OPTION_COMBO_COUNT> m_labels{};
    std::array<QComboBox*, OPTION_COMBO_COUNT> m_combos{};
    CSkinPicture* m_close = nullptr;
    QString m_launcherFolder;
    QLabel* m_limitRateLabel = nullptr;
    QLabel* m_proxyLabel = nullptr;
    QLineEdit* m_limitRate = nullptr;
    QLineEdit* m_proxy = nullptr;
    QLabel* m_hint = nullptr;
    CSkinPicture* m_save = nullptr;
    CSkinPicture* m_cancel = nullptr;
};

// The dialog's title and the label before each combo, by language index.
QString GameOptionTitle(int languageIndex);
QString GameOptionLabel(GameOptionCombo combo, int languageIndex);
// A graphic card's name as a player knows it: the maker without its company form, and the product name
// in place of the chip's code name when the name gives one ("NVIDIA Corporation GA106 [GeForce RTX 3060]"
// shows as "NVIDIA GeForce RTX 3060", as Windows names the card).
QString GraphicCardShownName(const QString& name);
