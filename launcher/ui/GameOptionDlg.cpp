#include "launcher/ui/GameOptionDlg.h"

#include "launcher/base/INIConfig.h"
#include "launcher/base/MessageTable.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/TransferGate.h"
#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinFonts.h"
#include "launcher/ui/SkinPicture.h"
#include "launcher/ui/WindowTexts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 562;
constexpr int kFirstRowY = 106;
constexpr int kRowStep = 36;
const char* const kConfigSection = "LAUNCHER.CONFIG";

enum PictureId {
    SAVE_EN = 144,
    CANCEL_EN = 143,
    SAVE_FR = 163,
    CANCEL_FR = 162,
    SAVE_DE = 183,
    CANCEL_DE = 182
};

// Rows from top to bottom: the order of the labels and combos on the dialog.
constexpr std::array<GameOptionCombo, OPTION_COMBO_COUNT> kRows{
    OPTION_RESOLUTION,   OPTION_DISPLAY_MODE, OPTION_GRAPHIC_QUALITY, OPTION_TEXTURE_QUALITY,
    OPTION_GRAPHIC_CARD, OPTION_LANGUAGE,     OPTION_REGION};

// A face of the given cell height (ascent plus descent), as the window fonts are described.
QFont SkinFont(int cellHeight, bool bold)
{
    QFont font = QApplication::font();
    font.setFamily(QString::fromLatin1(kSkinFontFace));
    font.setBold(bold);
    SetCellHeight(font, cellHeight);
    return font;
}

// The size of every screen the window system knows, for a machine whose display server reports no modes.
std::vector<platform::DisplayMode> ScreenSizes()
{
    std::vector<platform::DisplayMode> sizes;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QSize size = screen->size() * screen->devicePixelRatio();
        sizes.push_back({size.width(), size.height(), qRound(screen->refreshRate())});
    }
    return sizes;
}

} // namespace

QString GameOptionTitle(int languageIndex)
{
    return Text(languageIndex, TEXT_OPTIONS_TITLE);
}

QString GameOptionLabel(GameOptionCombo combo, int languageIndex)
{
    static constexpr TextId kLabels[OPTION_COMBO_COUNT] = {
        TEXT_OPTION_RESOLUTION,      TEXT_OPTION_DISPLAY_MODE, TEXT_OPTION_GRAPHIC_QUALITY,
        TEXT_OPTION_TEXTURE_QUALITY, TEXT_OPTION_GRAPHIC_CARD, TEXT_OPTION_LANGUAGE,
        TEXT_OPTION_REGION,
    };
    return Text(languageIndex, kLabels[combo]);
}

QString GraphicCardShownName(const QString& name)
{
    static const QRegularExpression companyForm(
        QStringLiteral("\\s*,?\\s+(Corporation|Corp\\.?|Incorporated|Inc\\.?|Co\\.,?\\s*Ltd\\.?|"
                       "Ltd\\.?|Limited|GmbH|LLC)(?=[\\s,]|$)"));
    // The PCI database's "Vendor [Alias] Chip [Product]": players know a card by its product name.
    static const QRegularExpression chipThenProduct(QStringLiteral("^(.+?)\\s*\\[([^\\[\\]]+)\\]$"));
    static const QRegularExpression alias(QStringLiteral("\\[([^\\[\\]]+)\\]"));
    const QString shown = QString(name).replace(companyForm, QString()).simplified();
    const QRegularExpressionMatch product = chipThenProduct.match(shown);
    if (!product.hasMatch())
        return shown;
    const QString before = product.captured(1);
    const QRegularExpressionMatch vendorAlias = alias.match(before);
    const QString vendor =
        vendorAlias.hasMatch() ? vendorAlias.captured(1) : before.section(QLatin1Char(' '), 0, 0);
    return vendor + QLatin1Char(' ') + product.captured(2);
}

CGameOptionDlg::CGameOptionDlg(platform::IDisplaySystem& display, const QString& optionFile,
                               const QString& launcherFolder, CPlayerLanguage& language, QWidget* parent)
    : CSkinDialog(parent), m_options(display, optionFile, launcherFolder, ScreenSizes), m_language(language),
      m_launcherFolder(launcherFolder)
{
    Layout();
}

void CGameOptionDlg::Layout()
{
    SetBackground(IDB_OPTIONS_BACK);
    SetSwallowedKeys(true, true);
    setFixedSize(kWidth, kHeight);

    for (int x : {41, 316}) {
        auto* separator = new QLabel(this);
        separator->setPixmap(LoadSkinBitmap(IDB_SEPARATOR));
        separator->setGeometry(x, 59, 123, 1);
    }

    m_title = new QLabel(this);
    m_title->setFont(SkinFont(30, false));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: #000000; background: transparent;"));
    // Centred where the title sits between the two separators, wide enough for every language.
    m_title->setGeometry(164, 45, 152, 34);

    const QString comboStyle = QStringLiteral(
        "QComboBox { color: #1a1a1a; background: #efefef; border: 1px solid #8c6426; border-radius: 3px;"
        " padding-left: 6px; }"
        "QComboBox:hover { border-color: #d6ac5a; }"
        // The keyboard's place: the amber of the buttons' focus mark, a pixel wider, the text kept in place.
        "QComboBox:focus { border: 2px solid #ffa824; padding-left: 5px; }"
        "QComboBox QAbstractItemView { color: #1a1a1a; background: #efefef; border: 1px solid #8c6426;"
        " selection-color: #fffdf6; selection-background-color: #8c6426; outline: 0; }");
    for (size_t row = 0; row < kRows.size(); ++row) {
        const GameOptionCombo combo = kRows[row];
        const int y = kFirstRowY + static_cast<int>(row) * kRowStep;
        auto* label = new QLabel(this);
        label->setStyleSheet(QStringLiteral("color: #1a1a1a; background: transparent;"));
        label->setFont(SkinFont(14, true));
        label->setGeometry(54, y + 6, 150, 20);
        m_labels[combo] = label;
        auto* box = new QComboBox(this);
        box->setFont(SkinFont(14, false));
        box->setStyleSheet(comboStyle);
        box->setGeometry(208, y, 200, 28);
        box->setCursor(Qt::PointingHandCursor);
        box->installEventFilter(this);
        // Screen readers on Linux name a list by its label (and read its choice as the name).
        label->setBuddy(box);
        m_combos[combo] = box;
    }
    connect(m_combos[OPTION_GRAPHIC_CARD], &QComboBox::activated, this, &CGameOptionDlg::OnCardChosen);
    connect(m_combos[OPTION_GRAPHIC_CARD], &QComboBox::currentIndexChanged, this, [this] {
        QComboBox* cards = m_combos[OPTION_GRAPHIC_CARD];
        cards->setToolTip(cards->currentData(Qt::ToolTipRole).toString());
    });

    // The launcher's own transfer settings below the game's, in the same rows.
    m_limitRate = AddTransferField(static_cast<int>(kRows.size()), m_limitRateLabel);
    m_proxy = AddTransferField(static_cast<int>(kRows.size()) + 1, m_proxyLabel);
    m_hint = new QLabel(this);
    m_hint->setFont(SkinFont(13, false));
    m_hint->setGeometry(54, 426, 372, 18);
    m_hint->setAlignment(Qt::AlignCenter);

    m_save = new CSkinPicture(this);
    m_save->setGeometry(41, 462, 188, 54);
    connect(m_save, &CSkinPicture::clicked, this, &CGameOptionDlg::OnSave);
    m_cancel = new CSkinPicture(this);
    m_cancel->setGeometry(252, 462, 188, 54);
    connect(m_cancel, &CSkinPicture::clicked, this, &QDialog::reject);
    m_save->SetCornerRadius(9);
    m_cancel->SetCornerRadius(9);
    // Made last, so that Tab goes through the fields from top to bottom, SAVE, CANCEL and then to it.
    m_close = new CSkinPicture(this);
    m_close->SetBitmap(IDB_CLOSE);
    m_close->setGeometry(450, 10, 20, 20);
    connect(m_close, &CSkinPicture::clicked, this, &QDialog::reject);
}

QLineEdit* CGameOptionDlg::AddTransferField(int row, QLabel*& label)
{
    const int y = kFirstRowY + row * kRowStep;
    label = new QLabel(this);
    label->setStyleSheet(QStringLiteral("color: #1a1a1a; background: transparent;"));
    label->setFont(SkinFont(14, true));
    label->setGeometry(54, y + 6, 150, 20);
    auto* field = new QLineEdit(this);
    field->setFont(SkinFont(14, false));
    // The combos' frame; a value that cannot be used is framed in red on a rose ground until it is mended.
    field->setStyleSheet(QStringLiteral(
        "QLineEdit { color: #1a1a1a; background: #efefef; border: 1px solid #8c6426; border-radius: 3px;"
        " padding-left: 6px; }"
        "QLineEdit:hover { border-color: #d6ac5a; }"
        "QLineEdit:focus { border: 2px solid #ffa824; padding-left: 5px; }"
        "QLineEdit[invalid=\"true\"] { border: 2px solid #c0301c; padding-left: 5px; background: #fbe6e1; "
        "}"));
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(0x86, 0x7c, 0x6c));
    field->setPalette(palette);
    field->setGeometry(208, y, 200, 28);
    field->setMaxLength(256);
    field->installEventFilter(this);
    label->setBuddy(field);
    connect(field, &QLineEdit::textEdited, this, [this] {
        CheckTransferFields();
        ShowHint();
    });
    return field;
}

bool CGameOptionDlg::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_limitRate || watched == m_proxy) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QMetaObject::invokeMethod(this, &CGameOptionDlg::ShowHint, Qt::QueuedConnection);
    // Enter opens a field's list, as Space does: the dialog itself swallows Enter.
    auto* box = qobject_cast<QComboBox*>(watched);
    if (box != nullptr && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            box->showPopup();
            return true;
        }
    }
    return CSkinDialog::eventFilter(watched, event);
}

void CGameOptionDlg::FillCombo(GameOptionCombo combo, int languageIndex)
{
    QComboBox* box = m_combos[combo];
    const QSignalBlocker block(box);
    box->clear();
    for (const Message& entry : m_options.Entries(combo))
        box->addItem(entry.In(languageIndex));
    box->setCurrentIndex(m_options.Selection(combo));
    if (combo == OPTION_GRAPHIC_CARD)
        ShowCardNames();
}

// A card's name is often longer than its combo. The shown name starts with the maker and the model, so
// what does not fit is cut at its end; the whole name is the tooltip.
void CGameOptionDlg::ShowCardNames()
{
    QComboBox* box = m_combos[OPTION_GRAPHIC_CARD];
    QStyleOptionComboBox option;
    option.initFrom(box);
    const int width =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
    for (int i = 0; i < box->count(); ++i) {
        const QString name = m_options.GraphicCards().value(i);
        box->setItemText(i, box->fontMetrics().elidedText(GraphicCardShownName(name), Qt::ElideRight, width));
        box->setItemData(i, name, Qt::ToolTipRole);
    }
    box->setToolTip(box->currentData(Qt::ToolTipRole).toString());
}

void CGameOptionDlg::ShowSelections()
{
    const int language = m_language.Index();
    for (GameOptionCombo combo : kRows)
        FillCombo(combo, language);
    // A resolution the list does not offer stays the file's; the combo shows it until another is chosen.
    const auto kept = m_options.KeptResolution();
    m_combos[OPTION_RESOLUTION]->setPlaceholderText(kept ? ResolutionText(kept->first, kept->second)
                                                         : QString());
}

void CGameOptionDlg::ApplyLanguage(int languageIndex)
{
    m_title->setText(GameOptionTitle(languageIndex));
    for (GameOptionCombo combo : kRows) {
        m_labels[combo]->setText(GameOptionLabel(combo, languageIndex));
        // Where the platform does not name a list by its label.
        m_combos[combo]->setAccessibleName(GameOptionLabel(combo, languageIndex));
    }
    m_save->SetBitmap(SkinIdForLanguage(SAVE_EN, SAVE_FR, SAVE_DE, languageIndex));
    m_cancel->SetBitmap(SkinIdForLanguage(CANCEL_EN, CANCEL_FR, CANCEL_DE, languageIndex));
    m_save->setAccessibleName(WindowTexts::ControlName(WindowTexts::CONTROL_SAVE, languageIndex));
    m_cancel->setAccessibleName(WindowTexts::ControlName(WindowTexts::CONTROL_CANCEL, languageIndex));
    m_close->setAccessibleName(WindowTexts::ControlName(WindowTexts::CONTROL_CLOSE, languageIndex));
    const std::tuple<QLabel*, QLineEdit*, TextId, TextId, TextId> transfers[] = {
        {m_limitRateLabel, m_limitRate, TEXT_OPTION_LIMIT_RATE, TEXT_LIMIT_RATE_EMPTY, TEXT_LIMIT_RATE_FORM},
        {m_proxyLabel, m_proxy, TEXT_OPTION_PROXY, TEXT_PROXY_EMPTY, TEXT_PROXY_FORM}};
    for (const auto& [label, field, name, empty, form] : transfers) {
        label->setText(Text(languageIndex, name));
        field->setAccessibleName(Text(languageIndex, name));
        field->setPlaceholderText(Text(languageIndex, empty));
        field->setAccessibleDescription(Text(languageIndex, form));
    }
    setAccessibleName(WindowTexts::ControlName(WindowTexts::CONTROL_OPTIONS, languageIndex));
}

int CGameOptionDlg::exec()
{
    m_saved = 0;
    if (m_silent == 1) {
        m_options.Start();
        m_options.EnsureOptionFile();
        return 0;
    }
    Prepare();
    PlaceCentred(size());
    BringToFront();
    return CSkinDialog::exec();
}

void CGameOptionDlg::Prepare()
{
    m_options.Start();
    m_options.LoadOptionFile();
    ApplyLanguage(m_language.Index());
    ShowSelections();
    LoadTransferSettings();
}

void CGameOptionDlg::LoadTransferSettings()
{
    const CINIConfig config(m_launcherFolder + QStringLiteral("/launcher.config"));
    m_limitRate->setText(config.GetString(kConfigSection, "LimitRate").trimmed());
    m_proxy->setText(config.GetString(kConfigSection, "PROXY").trimmed());
    CheckTransferFields();
    ShowHint();
}

void CGameOptionDlg::SaveTransferSettings()
{
    CINIConfig config(m_launcherFolder + QStringLiteral("/launcher.config"));
    config.WriteString(kConfigSection, "LimitRate", m_limitRate->text().trimmed());
    config.WriteString(kConfigSection, "PROXY", m_proxy->text().trimmed());
}

QLineEdit* CGameOptionDlg::CheckTransferFields()
{
    const bool rateUsable = ParseTransferRate(m_limitRate->text().trimmed()).has_value();
    const bool proxyUsable = CheckProxySetting(m_proxy->text()).isEmpty();
    for (const auto& [field, usable] :
         {std::pair{m_limitRate, rateUsable}, std::pair{m_proxy, proxyUsable}}) {
        if (field->property("invalid").toBool() == !usable)
            continue;
        field->setProperty("invalid", !usable);
        // The frame follows the property only once the style is applied anew.
        field->style()->unpolish(field);
        field->style()->polish(field);
    }
    return !rateUsable ? m_limitRate : !proxyUsable ? m_proxy : nullptr;
}

// What is wrong comes first, in red; otherwise the form of the field being typed into, in the labels' ink.
void CGameOptionDlg::ShowHint()
{
    const int language = m_language.Index();
    QLineEdit* shown = nullptr;
    for (QLineEdit* field : {m_limitRate, m_proxy})
        if (field->hasFocus())
            shown = field;
    for (QLineEdit* field : {m_proxy, m_limitRate})
        if (field->property("invalid").toBool())
            shown = field;
    if (shown == nullptr) {
        m_hint->clear();
        return;
    }
    const bool invalid = shown->property("invalid").toBool();
    m_hint->setText(Text(language, shown == m_limitRate ? TEXT_LIMIT_RATE_FORM : TEXT_PROXY_FORM));
    m_hint->setStyleSheet(invalid ? QStringLiteral("color: #b0281a; background: transparent;")
                                  : QStringLiteral("color: #5a5046; background: transparent;"));
}

void CGameOptionDlg::setVisible(bool visible)
{
    // A silent dialog refuses to be shown, whoever asks.
    if (visible && m_silent == 1)
        return;
    CSkinDialog::setVisible(visible);
}

void CGameOptionDlg::OnCardChosen(int index)
{
    m_options.Select(OPTION_GRAPHIC_CARD, index);
    m_options.FillResolutionList(index);
    FillCombo(OPTION_RESOLUTION, m_language.Index());
    m_combos[OPTION_RESOLUTION]->setPlaceholderText(QString());
}

void CGameOptionDlg::OnSave()
{
    // A value the launcher could not use is not written: the player mends it or leaves with CANCEL.
    if (QLineEdit* wrong = CheckTransferFields()) {
        wrong->setFocus(Qt::OtherFocusReason);
        ShowHint();
        return;
    }
    for (GameOptionCombo combo : kRows) {
        const int index = m_combos[combo]->currentIndex();
        // An untouched resolution combo without a selection keeps the file's resolution.
        if (combo == OPTION_RESOLUTION && index < 0)
            continue;
        m_options.Select(combo, index);
    }
    m_options.SaveOptionFile();
    m_language.Set(m_options.ChosenLanguage());
    SaveTransferSettings();
    m_saved = 1;
    accept();
}
