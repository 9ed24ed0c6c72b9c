/*
 * Turns language indexes into file-name tags, moves the keyboard focus with pending events
 * processed before and after, and grabs widgets into PNG files in the output folder, adding each
 * file name to the written or the failed list.
 */
#include "ScreenWriter.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

QString ScreenWriter::LanguageTag(int language)
{
    switch (language) {
    case 2:
        return QStringLiteral("fr");
    case 3:
        return QStringLiteral("de");
    default:
        return QStringLiteral("en");
    }
}

void ScreenWriter::Focus(QWidget& window, QWidget* control)
{
    window.activateWindow();
    // Lets the activation take effect before the focus moves.
    QApplication::processEvents();
    if (control != nullptr)
        control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

bool ScreenWriter::Save(QWidget& widget, const QString& name)
{
    const QString file = name + QStringLiteral(".png");
    if (widget.grab().save(m_out.filePath(file), "PNG")) {
        m_written << file;
        return true;
    }
    m_failed << file;
    return false;
}
