#pragma once
// The launcher's own message box: a skinned question (YES / NO) or notice (OK) with up to two lines of
// text whose font shrinks with the line's length. It can only be left by a click.

#include "launcher/action/RunView.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/ui/SkinDialog.h"

#include <QString>

class CSkinPicture;
class QLabel;

class CQZMessageBox : public CSkinDialog {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 206;

    explicit CQZMessageBox(QWidget* parent = nullptr);

    // MSGBOX_ASK asks YES or NO; any other kind informs with OK.
    void SetKind(int kind) { m_kind = kind; }
    void SetText(const QString& text) { m_text = text; }
    // The answers' pictures are in this language (LanguageIndex; English unless told).
    void SetLanguage(int languageIndex) { m_language = languageIndex; }
    // 1: a window of its own, with the launcher's icon and a taskbar entry; 0: a tool window without.
    void SetApplicationWindow(int flag) { m_applicationWindow = flag; }

    int Kind() const { return m_kind; }
    // MSGBOX_YES or MSGBOX_NO; MSGBOX_NO until a button is clicked.
    int Answer() const { return m_answer; }
    // The text, and after the box has been shown its first line.
    QString Text() const { return m_text; }
    QString SecondLine() const { return m_secondLine; }

    // Character height in pixels for a line of this many characters.
    static int FontHeightForLength(qsizetype length);

protected:
    // The first show lays the window out (and sets its window kind, which must precede showing).
    void setVisible(bool visible) override;

private:
    void start();
    void layOut();
    void answer(int value);

    // Made in this order, which is also the order Tab goes: the answers, then the close icon.
    QLabel* m_firstLabel;
    QLabel* m_secondLabel;
    CSkinPicture* m_yes;
    CSkinPicture* m_no;
    CSkinPicture* m_ok;
    CSkinPicture* m_close;
    QString m_text;
    QString m_secondLine;
    int m_kind = MSGBOX_ASK;
    int m_language = LANG_ENGLISH;
    int m_answer = MSGBOX_NO;
    int m_applicationWindow = 0;
    bool m_started = false;
};

// Shows a box and waits for the player's click. Returns MSGBOX_YES (YES or OK) or MSGBOX_NO.
int ShowMessageBox(int kind, const QString& text, int applicationWindow, int languageIndex,
                   QWidget* parent = nullptr);
