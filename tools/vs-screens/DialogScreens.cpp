// The message box (question and notice) and the loading dialog.

#include "ScreenWriter.h"

#include "launcher/base/MessageTable.h"
#include "launcher/ui/LoadingDlg.h"
#include "launcher/ui/QZMessageBox.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

void writeBox(ScreenWriter& writer, int kind, const QString& text, int language, const QString& name)
{
    CQZMessageBox box;
    box.SetLanguage(language);
    box.SetKind(kind);
    box.SetText(text);
    box.show();
    writer.Save(box, name);
    // After one Tab: the first answer has the focus.
    ScreenWriter::Focus(box, nullptr);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(&box, &tab);
    writer.Save(box, name + QStringLiteral("-focus"));
    box.done(0);
}

} // namespace

void WriteDialogScreens(ScreenWriter& writer, int language)
{
    const QString tag = ScreenWriter::LanguageTag(language);
    writeBox(writer, MSGBOX_ASK, Text(language, TEXT_CLOSE_QUESTION), language,
             QStringLiteral("msgbox-ask-%1").arg(tag));
    writeBox(writer, MSGBOX_INFO, Text(language, TEXT_NOT_LOGGED_IN), language,
             QStringLiteral("msgbox-info-%1").arg(tag));

    CLoadingDlg loading;
    loading.show();
    writer.Save(loading, QStringLiteral("loading-%1").arg(tag));
    // The demo publisher's message, longer than one line.
    loading.SetLoadingText(QStringLiteral("Welcome to the Vessaria Online demo"));
    writer.Save(loading, QStringLiteral("loading-message-%1").arg(tag));
    loading.hide();
}
