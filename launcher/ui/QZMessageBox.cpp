/*
 * Builds and runs the launcher's skinned message box. The constructor wires each picture's click
 * to answer(); the caller sets kind, text, language and window kind, and the first show runs
 * start(), which sets the window flags and calls layOut() to split the text, size the fonts and
 * show either YES and NO or OK. answer() stores the choice and ends the modal run, so Answer()
 * holds it once exec() returns.
 */
#include "launcher/ui/QZMessageBox.h"

#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinFonts.h"
#include "launcher/ui/SkinPicture.h"
#include "launcher/ui/WindowTexts.h"

#include <QApplication>
#include <QLabel>

namespace {

// Each row holds one answer's English, French and German picture ids, in the order
// SkinIdForLanguage takes them.
constexpr int kOkPicture[] = {150, 169, 189};
constexpr int kYesPicture[] = {142, 161, 181};
constexpr int kNoPicture[] = {141, 160, 180};

int pictureFor(const int (&ids)[3], int language)
{
    return SkinIdForLanguage(ids[0], ids[1], ids[2], language);
}

QLabel* makeTextLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    // Clicks on the text move the box like clicks on the background.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

CQZMessageBox::CQZMessageBox(QWidget* parent)
    : CSkinDialog(parent), m_firstLabel(makeTextLabel(this)), m_secondLabel(makeTextLabel(this)),
      m_yes(new CSkinPicture(this)), m_no(new CSkinPicture(this)), m_ok(new CSkinPicture(this)),
      m_close(new CSkinPicture(this))
{
    SetSwallowedKeys(true, true);
    // OK reports the same value as YES; the close icon means NO for a question and YES for a
    // notice, so closing a notice acknowledges it.
    connect(m_yes, &CSkinPicture::clicked, this, [this] { answer(MSGBOX_YES); });
    connect(m_ok, &CSkinPicture::clicked, this, [this] { answer(MSGBOX_YES); });
    connect(m_no, &CSkinPicture::clicked, this, [this] { answer(MSGBOX_NO); });
    connect(m_close, &CSkinPicture::clicked, this,
            [this] { answer(m_kind == MSGBOX_ASK ? MSGBOX_NO : MSGBOX_YES); });
}

// Longer lines get smaller characters, three pixels less per ten characters: 70 or fewer keep 20,
// 75 gets 17, 95 gets 11, and anything over 100 drops to 8.
int CQZMessageBox::FontHeightForLength(qsizetype length)
{
    if (length > 100)
        return 8;
    if (length > 90)
        return 11;
    if (length > 80)
        return 14;
    if (length > 70)
        return 17;
    return 20;
}

void CQZMessageBox::setVisible(bool visible)
{
    // m_started makes the layout happen only on the first show, so every setter called before
    // exec() is in effect; hiding and showing again keeps that layout.
    if (visible && !m_started)
        start();
    CSkinDialog::setVisible(visible);
}

void CQZMessageBox::start()
{
    m_started = true;
    if (m_applicationWindow == 1) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setWindowIcon(LoadSkinIcon(IDI_LAUNCHER));
        setWindowTitle(QStringLiteral("Vessaria Online Launcher"));
    } else {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    }
    if (m_text.isEmpty())
        m_text = QStringLiteral("Unknown error.");
    layOut();
    // The box itself has the focus, not an answer: Enter and Escape still do nothing until the player
    // tabs to a button, so keys meant for the page never answer a box that has just come up.
    setFocus(Qt::OtherFocusReason);
    QApplication::beep();
}

void CQZMessageBox::layOut()
{
    SetBackground(IDB_MSGBOX_BACK);
    PlaceCentred(QSize(kWidth, kHeight));
    m_close->SetBitmap(IDB_CLOSE);
    m_close->setGeometry(613, 7, 20, 20);

    // Only the first line feed splits: for "Disk full.\nFree some space." the first label gets
    // "Disk full." and the second "Free some space.", and any later feed stays in the second line.
    // m_text is cut to its first line here, so a second layOut() would lose the second line.
    const qsizetype feed = m_text.indexOf(QLatin1Char('\n'));
    const bool twoLines = feed >= 0;
    if (twoLines) {
        m_secondLine = m_text.mid(feed + 1);
        m_text = m_text.left(feed);
    }
    const auto fontFor = [](const QString& line) {
        QFont font = QApplication::font();
        font.setFamily(QString::fromLatin1(kSkinFontFace));
        SetCellHeight(font, FontHeightForLength(line.size()));
        return font;
    };
    m_firstLabel->setFont(fontFor(m_text));
    m_firstLabel->setText(m_text);
    // Two lines take one 25-pixel row each; a single line gets one 60-pixel box in which word wrap
    // may break it.
    if (twoLines) {
        m_firstLabel->setGeometry(55, 45, 520, 25);
        m_secondLabel->setFont(fontFor(m_secondLine));
        m_secondLabel->setText(m_secondLine);
        m_secondLabel->setGeometry(55, 70, 520, 25);
        m_secondLabel->show();
    } else {
        m_firstLabel->setGeometry(55, 45, 520, 60);
        m_secondLabel->hide();
    }

    m_ok->SetBitmap(pictureFor(kOkPicture, m_language));
    m_yes->SetBitmap(pictureFor(kYesPicture, m_language));
    m_no->SetBitmap(pictureFor(kNoPicture, m_language));
    const std::pair<CSkinPicture*, WindowTexts::SkinControl> buttons[] = {
        {m_ok, WindowTexts::CONTROL_OK},
        {m_yes, WindowTexts::CONTROL_YES},
        {m_no, WindowTexts::CONTROL_NO},
        {m_close, WindowTexts::CONTROL_CLOSE}};
    for (const auto& [button, control] : buttons)
        button->setAccessibleName(WindowTexts::ControlName(control, m_language));
    for (CSkinPicture* answer : {m_ok, m_yes, m_no})
        answer->SetCornerRadius(9);
    // A screen reader announces the box with its message.
    setAccessibleName(QStringLiteral("Vessaria Online Launcher"));
    setAccessibleDescription(twoLines ? m_text + QLatin1Char(' ') + m_secondLine : m_text);
    // The 168-pixel answers sit symmetrically about the 640-pixel box's centre at 320: YES centred
    // at 220, NO at 420, OK alone at 320.
    const bool ask = m_kind == MSGBOX_ASK;
    m_yes->setGeometry(136, 114, 168, 48);
    m_no->setGeometry(336, 114, 168, 48);
    m_ok->setGeometry(236, 114, 168, 48);
    m_yes->setVisible(ask);
    m_no->setVisible(ask);
    m_ok->setVisible(!ask);
    BringToFront();
}

void CQZMessageBox::answer(int value)
{
    // Stored before done() so Answer() already holds it when exec() returns; only YES counts as
    // accepted.
    m_answer = value;
    done(value == MSGBOX_YES ? QDialog::Accepted : QDialog::Rejected);
}

int ShowMessageBox(int kind, const QString& text, int applicationWindow, int languageIndex, QWidget* parent)
{
    CQZMessageBox box(parent);
    box.SetLanguage(languageIndex);
    box.SetApplicationWindow(applicationWindow);
    box.SetKind(kind);
    box.SetText(text);
    box.exec();
    return box.Answer();
}
