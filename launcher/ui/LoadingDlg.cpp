/*
 * Shows the small loading window and closes it once start-up reports it is done. The constructor
 * only sets up the label and the timer; the layout waits for the first show, when start() places
 * the window, sets its font and starts a timer that checks the watched flag once a second.
 * closeEvent refuses every close until checkStartupDone has set m_ending, and the empty reject
 * keeps Escape from ending the dialog.
 */
#include "launcher/ui/LoadingDlg.h"

#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinFonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>

CLoadingDlg::CLoadingDlg(QWidget* parent) : CSkinDialog(parent), m_textLabel(new QLabel(this))
{
    SetSwallowedKeys(true, true);
    m_textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The text's place holds two lines: a loading message longer than one wraps onto the second.
    m_textLabel->setWordWrap(true);
    QPalette palette = m_textLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(192, 0, 0));
    m_textLabel->setPalette(palette);
    m_check.setInterval(kCheckIntervalMs);
    connect(&m_check, &QTimer::timeout, this, &CLoadingDlg::checkStartupDone);
}

void CLoadingDlg::SetLoadingText(const QString& text)
{
    m_text = text;
    // Before the first show the text is only stored; start() then displays it.
    if (m_started)
        showText();
}

QString CLoadingDlg::ShownText() const
{
    return m_textLabel->text();
}

void CLoadingDlg::setVisible(bool visible)
{
    // start() runs on the first show only; later shows skip the layout.
    if (visible && !m_started)
        start();
    CSkinDialog::setVisible(visible);
}

void CLoadingDlg::start()
{
    m_started = true;
    setWindowIcon(LoadSkinIcon(IDI_LAUNCHER));
    setWindowTitle(QStringLiteral("Vessaria Online Launcher"));
    SetBackground(IDB_LOADING_BACK);
    PlaceCentred(QSize(kWidth, kHeight));
    QFont font = QApplication::font();
    font.setFamily(QString::fromLatin1(kSkinFontFace));
    SetCellHeight(font, 20);
    m_textLabel->setFont(font);
    // Two 20-pixel cells fit in the 40-pixel height, so wrapped text gets a second line.
    m_textLabel->setGeometry(100, 110, 240, 40);
    showText();
    BringToFront();
    m_check.start();
}

void CLoadingDlg::showText()
{
    m_textLabel->setText(m_text.isEmpty() ? QStringLiteral("Now loading...") : m_text);
}

void CLoadingDlg::checkStartupDone()
{
    // Without a watched flag the timer keeps running and the dialog never ends itself.
    if (m_startupDone == nullptr || m_startupDone->load() != 1)
        return;
    m_check.stop();
    // Ended, not destroyed: the object stays until the program ends.
    m_ending = true;
    done(QDialog::Accepted);
}

void CLoadingDlg::closeEvent(QCloseEvent* event)
{
    if (m_ending)
        event->accept();
    else
        event->ignore();
}

// Left empty, so Escape and any other reject request do nothing.
void CLoadingDlg::reject() {}
