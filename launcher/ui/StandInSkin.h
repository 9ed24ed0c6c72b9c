#pragma once
// Temporary: plain stand-ins for the skinned message box and loading dialog until those land; the
// window and the program switch to them then.

#include "launcher/action/ActionHost.h"

#include <QDialog>
#include <QMessageBox>

inline int ShowMessageBox(int kind, const QString& text, int, QWidget* parent = nullptr)
{
    const auto b = kind == MSGBOX_ASK ? QMessageBox::question(parent, "Vessaria", text)
                                      : QMessageBox::information(parent, "Vessaria", text);
    return b == QMessageBox::Yes || b == QMessageBox::Ok ? MSGBOX_YES : MSGBOX_NO;
}

class CLoadingDlg : public QDialog {
public:
    void SetLoadingText(const QString& t) { m_text = t; }

private:
    QString m_text;
};
